// SPDX-License-Identifier: MIT
#include "tgahost/box_scale.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tga_format.h"
#include "tgahost/image.h"

namespace tgahost {

namespace {
using tga::format::kOpaque;
// Sums per made pixel: gray; alpha, alpha-weighted gray, gray; red, green,
// blue; alpha, three alpha-weighted colours, three colours.
constexpr uint32_t LanesFor(uint32_t channels) {
    // Pictures with alpha keep both weighted and plain colour sums, so that MakeRow can give
    // either reading of the alpha from one pass over the rows.
    return channels == kGrayAlphaChannels ? 3 : channels == kRgbaChannels ? 7 : channels;
}
// A mean of `count` values summing to `sum`, rounded half up.
inline uint8_t Mean(uint64_t sum, uint64_t count) { return static_cast<uint8_t>((sum + count / 2) / count); }
} // namespace

// Splits source pixels into output boxes, lo inclusive and hi exclusive: 10 to 4 gives 0-2, 2-5,
// 5-7, 7-10. The source must not be 0, which Begin sees to before it makes an axis.
BoxAxis::BoxAxis(uint32_t source, uint32_t output)
    : lo_(output), hi_(output), firstOut_(source, 0), endOut_(source, 0) {
    for (uint32_t i = 0; i < output; ++i) {
        lo_[i] = static_cast<uint32_t>(uint64_t{i} * source / output);
        // When enlarging, the quotients can be equal, so a box is widened to one pixel: 2 to 4
        // gives 0-1, 0-1, 1-2, 1-2.
        hi_[i] = std::max(lo_[i] + 1, static_cast<uint32_t>(uint64_t{i + 1} * source / output));
    }
    // Boxes are in order and overlap nowhere, so each source pixel's
    // output pixels lie together.
    for (uint32_t i = output; i-- > 0;)
        for (uint32_t s = lo_[i]; s < hi_[i]; ++s) {
            // The loop runs backwards, so the first visit to a source pixel comes from its last
            // output pixel and later visits lower firstOut_. For 2 to 4, source pixel 1 gets
            // firstOut 2 and endOut 4.
            if (endOut_[s] == 0) endOut_[s] = i + 1;
            firstOut_[s] = i;
        }
}

// Turns a request's zeros and limits into a definite clip and size. Zeros count only in pairs: a
// single clip side or size left at 0 stays 0, and Begin refuses it.
ScaledRead Resolved(const ScaledRead &request, uint32_t width, uint32_t height) {
    ScaledRead r = request;
    if (!request.clipWidth && !request.clipHeight) {
        r.left = r.top = 0;
        r.clipWidth = width;
        r.clipHeight = height;
    }
    // The fit is made to the clip, not to the whole picture, so this must follow the clip's own
    // defaults.
    if (request.fit && request.width && request.height) {
        const ScaledRead fitted = FitInside(r.clipWidth, r.clipHeight, request.width, request.height);
        r.width = fitted.width;
        r.height = fitted.height;
        r.fit = false;
    }
    if (!r.width && !r.height) {
        r.width = r.clipWidth;
        r.height = r.clipHeight;
    }
    return r;
}

// Only shrinks: a picture already within the limits, or a side of 0, gives back an untouched
// ScaledRead.
ScaledRead FitInside(uint32_t width, uint32_t height, uint32_t maxWidth, uint32_t maxHeight) {
    ScaledRead r;
    if (width == 0 || height == 0 || maxWidth == 0 || maxHeight == 0) return r;
    if (width <= maxWidth && height <= maxHeight) return r;
    // The side that limits most sets the scale; the other rounds to nearest.
    if (uint64_t{width} * maxHeight >= uint64_t{height} * maxWidth) {
        r.width = maxWidth;
        // 1000 x 333 into 100 x 100 gives (33300 + 500) / 1000 = 33 rows. The floor of 1 keeps a
        // thin picture from vanishing: 5000 x 3 into 100 x 100 would round to 0.
        r.height = static_cast<uint32_t>(std::max<uint64_t>(1, (uint64_t{height} * maxWidth + width / 2) / width));
    } else {
        r.height = maxHeight;
        r.width = static_cast<uint32_t>(std::max<uint64_t>(1, (uint64_t{width} * maxHeight + height / 2) / height));
    }
    return r;
}

Status BoxScaler::Begin(uint32_t width, uint32_t height, uint32_t channels, const ScaledRead &request, bool upward,
                        bool alphaMeans, bool alternative) {
    srcWidth_ = width;
    srcHeight_ = height;
    channels_ = channels;
    r_ = Resolved(request, width, height);
    if (r_.clipWidth == 0 || r_.clipHeight == 0 || r_.width == 0 || r_.height == 0)
        return Fail(Error::BadRowRange, "an empty clip (" + std::to_string(r_.clipWidth) + " x " +
                                            std::to_string(r_.clipHeight) + ") or size (" + std::to_string(r_.width) +
                                            " x " + std::to_string(r_.height) + ")");
    scaled_ = r_.scales();
    upward_ = upward;
    alphaMeans_ = alphaMeans;
    // A second reading is kept only where scaling mixes pixels and there is alpha to read two
    // ways.
    alternative_ = alternative && scaled_ && ChannelsHaveAlpha(channels);
    // The next output row to send. It is signed 64-bit because an upward picture leaves it at -1
    // after row 0.
    next_ = upward_ ? int64_t{r_.height} - 1 : 0;
    line_.assign(size_t{r_.width} * channels_, 0);
    axes_.clear();
    sums_.clear();
    otherRows_.clear();
    if (!scaled_) return Status::Ok();
    axes_.emplace_back(r_.clipWidth, r_.width);
    axes_.emplace_back(r_.clipHeight, r_.height);
    lanes_ = LanesFor(channels_);
    sums_.assign(size_t{r_.width} * lanes_, 0);
    // Holds the whole scaled picture, since these rows go out only after the main ones; its memory
    // grows with the output size.
    if (alternative_) otherRows_.assign(size_t{r_.width} * r_.height * channels_, 0);
    ClearSums();
    return Status::Ok();
}

// summing_ at -1 means no box is in hand; Rows and End test for it.
void BoxScaler::ClearSums() {
    std::fill(sums_.begin(), sums_.end(), 0);
    summing_ = summingEnd_ = -1;
    rowsSummed_ = 0;
}

Status BoxScaler::Emit(uint32_t outRow, const uint8_t *line, ScaledRowSink &out) {
    next_ = upward_ ? int64_t{outRow} - 1 : int64_t{outRow} + 1;
    return out.Row(outRow, line);
}

// Sends every output row still due up to and including outRow, in the picture's direction, and
// nothing if next_ is already past it. This is what keeps the output without gaps when the file's
// rows skip some.
Status BoxScaler::Through(int64_t outRow, ScaledRowSink &out) {
    for (; upward_ ? next_ >= outRow : next_ <= outRow;) {
        const auto r = static_cast<uint32_t>(next_);
        // The slot goes by output row, not by order of sending, so SendAlternative can find it
        // either way up.
        uint8_t *other = alternative_ ? otherRows_.data() + size_t{r} * line_.size() : nullptr;
        if (scaled_ && r >= summing_ && r < summingEnd_) {
            MakeRow(r, line_.data(), other);
        } else {
            // No pixel of the file: 0, but opaque in a scaled answer where
            // alpha means nothing (copies are 0, as the file's pixels are
            // taken: the host shows them by the answer).
            ZeroRow(line_.data(), scaled_ && !alphaMeans_);
            // The opposite choice to the main line: the other reading is opaque just where the
            // main one uses alpha.
            if (other) ZeroRow(other, alphaMeans_);
        }
        if (Status st = Emit(r, line_.data(), out); !st.ok()) return st;
    }
    return Status::Ok();
}

void BoxScaler::ZeroRow(uint8_t *line, bool opaque) const {
    std::fill(line, line + line_.size(), 0);
    if (!opaque || !ChannelsHaveAlpha(channels_)) return;
    for (size_t at = channels_ - 1; at < line_.size(); at += channels_) line[at] = kOpaque;
}

// When enlarging, one box feeds several output rows, so the target is the last of them in sending
// order. The sums are cleared only after Through, which still makes rows from them.
Status BoxScaler::SendGroup(ScaledRowSink &out) {
    Status st = Through(upward_ ? summing_ : summingEnd_ - 1, out);
    ClearSums();
    return st;
}

Status BoxScaler::Row(uint32_t y, const uint8_t *row, ScaledRowSink &out) { return Rows(y, y, row, out); }

// Takes a run of identical rows, both ends included; firstY above lastY means they come bottom
// first. Scaling adds a whole stretch at once instead of row by row.
Status BoxScaler::Rows(uint32_t firstY, uint32_t lastY, const uint8_t *row, ScaledRowSink &out) {
    // In clip rows, the way they come; those outside the clip go.
    const int64_t h = r_.clipHeight;
    const bool down = firstY <= lastY;
    // With top 10 and a clip of 5 rows, file rows 8 to 20 become -2 to 10 and are cut to 0 to 4.
    int64_t a = int64_t{firstY} - r_.top, b = int64_t{lastY} - r_.top;
    if (down) a = std::max<int64_t>(a, 0), b = std::min<int64_t>(b, h - 1);
    else a = std::min<int64_t>(a, h - 1), b = std::max<int64_t>(b, 0);
    if (down ? a > b : a < b) return Status::Ok();
    if (!scaled_) {
        for (int64_t cy = a;; cy += down ? 1 : -1) {
            if (Status st = CopyRow(static_cast<uint32_t>(cy), row, out); !st.ok() || cy == b) return st;
        }
    }
    // A stretch at a time, each within one made row's box.
    const BoxAxis &axis = axes_[1];
    for (int64_t cy = a;;) {
        const uint32_t first = axis.firstOut(static_cast<uint32_t>(cy));
        // The last row of the run still inside this box. With 10 rows scaled to 4, a run from 3 to
        // 9 stops first at 4, the end of box 2-5, so n is 2.
        const int64_t edge = down ? std::min<int64_t>(b, int64_t{axis.hi(first)} - 1)
                                  : std::max<int64_t>(b, int64_t{axis.lo(first)});
        const auto n = static_cast<uint32_t>(down ? edge - cy + 1 : cy - edge + 1);
        if (summing_ >= 0 && summing_ != first) {
            // A box that reaches past the file's rows goes as it stands.
            if (Status st = SendGroup(out); !st.ok()) return st;
        }
        summing_ = first;
        summingEnd_ = axis.endOut(static_cast<uint32_t>(cy));
        AddRow(row, n);
        // A box goes out as soon as all its rows are counted, so one line of sums is enough for a
        // picture of any height.
        if ((rowsSummed_ += n) >= axis.span(first)) {
            if (Status st = SendGroup(out); !st.ok()) return st;
        }
        if (edge == b) return Status::Ok();
        cy = down ? edge + 1 : edge - 1;
    }
}

Status BoxScaler::CopyRow(uint32_t clipRow, const uint8_t *row, ScaledRowSink &out) {
    if (upward_ ? clipRow > next_ : clipRow < next_) return Status::Ok(); // behind: sent already
    // Rows skipped before this one go out first, as zeros; if none were skipped, this sends
    // nothing.
    if (Status st = Through(upward_ ? int64_t{clipRow} + 1 : int64_t{clipRow} - 1, out); !st.ok()) return st;
    // The clip may reach past the file on either side. With left -2, clip width 5 and a file 10
    // wide, columns 0 to 2 are copied after two zero pixels.
    const int64_t from = std::max<int64_t>(r_.left, 0);
    const int64_t to = std::min<int64_t>(r_.left + r_.clipWidth, srcWidth_);
    uint8_t *line = line_.data();
    if (from >= to) {
        std::fill(line_.begin(), line_.end(), 0);
    } else {
        // Column x of the file is column x - left of the clip.
        const size_t at = static_cast<size_t>(from - r_.left) * channels_;
        const size_t bytes = static_cast<size_t>(to - from) * channels_;
        std::fill(line, line + at, 0);
        memcpy(line + at, row + static_cast<size_t>(from) * channels_, bytes);
        std::fill(line + at + bytes, line + line_.size(), 0);
    }
    return Emit(clipRow, line, out);
}

// Adds one row to the box in hand as if it had come `times` times, so a long run of equal rows
// costs one pass over the columns.
void BoxScaler::AddRow(const uint8_t *row, uint64_t times) {
    const BoxAxis &across = axes_[0];
    uint64_t *s = sums_.data();
    for (uint32_t X = 0; X < r_.width; ++X, s += lanes_) {
        // The box's columns that lie in the file.
        const int64_t lo = std::max<int64_t>(r_.left + across.lo(X), 0);
        // Columns outside the file add nothing here, yet MakeRow still divides by the full box, so
        // boxes across the file's edge fade towards 0.
        const int64_t hi = std::min<int64_t>(r_.left + across.hi(X), srcWidth_);
        uint64_t t[7] = {};
        for (int64_t x = lo; x < hi; ++x) {
            const uint8_t *p = row + static_cast<size_t>(x) * channels_;
            switch (channels_) {
            case kGrayChannels: t[0] += p[0]; break;
            case kGrayAlphaChannels:
                t[0] += p[1];
                t[1] += uint64_t{p[0]} * p[1];
                t[2] += p[0];
                break;
            case kRgbChannels:
                t[0] += p[0];
                t[1] += p[1];
                t[2] += p[2];
                break;
            default:
                t[0] += p[3];
                t[1] += uint64_t{p[0]} * p[3];
                t[2] += uint64_t{p[1]} * p[3];
                t[3] += uint64_t{p[2]} * p[3];
                t[4] += p[0];
                t[5] += p[1];
                t[6] += p[2];
            }
        }
        for (uint32_t lane = 0; lane < lanes_; ++lane) s[lane] += t[lane] * times;
    }
}

// Divides the sums into one output row. The area counts every clip pixel of the box, not just
// those that came from the file.
void BoxScaler::MakeRow(uint32_t outRow, uint8_t *line, uint8_t *other) const {
    const uint64_t rows = axes_[1].span(outRow);
    const uint64_t *s = sums_.data();
    const uint32_t c = channels_;
    for (uint32_t X = 0; X < r_.width; ++X, s += lanes_, line += c) {
        const uint64_t area = rows * axes_[0].span(X);
        if (!ChannelsHaveAlpha(c)) {
            for (uint32_t k = 0; k < c; ++k) line[k] = Mean(s[k], area);
            continue;
        }
        // Colour weighted by alpha: a transparent pixel lends the box no colour.
        const uint64_t a = s[0];
        const uint32_t colours = c - 1;
        uint8_t weighted[4], plain[4];
        for (uint32_t k = 0; k < colours; ++k) {
            // Dividing by the alpha sum needs it non-zero; a fully transparent box gets colour 0.
            // Gray 200 at alpha 255 beside gray 100 at alpha 0 gives 200 weighted and 150 plain,
            // with alpha 128.
            weighted[k] = a ? Mean(s[1 + k], a) : 0;
            plain[k] = Mean(s[1 + colours + k], area);
        }
        weighted[colours] = Mean(a, area);
        plain[colours] = kOpaque;
        memcpy(line, alphaMeans_ ? weighted : plain, c);
        if (other) memcpy(other + size_t{X} * c, alphaMeans_ ? plain : weighted, c);
    }
}

// Call after the last row: it sends a box that never got all its rows, then zero rows up to the
// picture's end, so the sink gets the full height even from a file cut short.
Status BoxScaler::End(ScaledRowSink &out) {
    if (scaled_ && summing_ >= 0)
        if (Status st = SendGroup(out); !st.ok()) return st;
    return Through(upward_ ? 0 : int64_t{r_.height} - 1, out);
}

// Call after End, when every slot has been filled. The rows go in the same direction as the main
// ones; without an alternative nothing is sent and the answer is Ok.
Status BoxScaler::SendAlternative(ScaledRowSink &out) {
    const size_t stride = line_.size();
    for (uint32_t i = 0; i < r_.height && !otherRows_.empty(); ++i) {
        const uint32_t y = upward_ ? r_.height - 1 - i : i;
        if (Status st = out.Row(y, otherRows_.data() + size_t{y} * stride); !st.ok()) return st;
    }
    return Status::Ok();
}

} // namespace tgahost
