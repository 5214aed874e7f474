// SPDX-License-Identifier: MIT
// ReadPng (pixels.h) in a file of its own: the one reader that needs
// libpng, which a build without tgaview (a cross build) may not have.
#include <png.h>

#include "pixels.h"

namespace hosttest {

Picture ReadPng(const std::string &path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        p.error = path + ": " + image.message;
        return p;
    }
    const bool gray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0; // an alpha channel or tRNS
    image.format = gray ? (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY) : (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
    p.width = image.width;
    p.height = image.height;
    p.channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    p.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr))
        p.error = path + ": " + image.message;
    png_image_free(&image);
    return p;
}

} // namespace hosttest
