// SPDX-License-Identifier: MIT
// tgahost: a host for the TARGA filter. Load the filter, wrap a file, decode.
//
//   std::unique_ptr<tgahost::Filter> filter;
//   tgahost::Filter::Load("", &filter);          // beside the program
//   tgahost::FdFile file("in.tga");
//   tgahost::Image image;
//   tgahost::Decoder(*filter).Decode(file, image);
#pragma once

#include "tgahost/alpha.h"
#include "tgahost/decode.h"
#include "tgahost/filter.h"
#include "tgahost/host_file.h"
#include "tgahost/image.h"
#include "tgahost/info_report.h"
#include "tgahost/module_filter.h"
#include "tgahost/push_decoder.h"
#include "tgahost/status.h"
#include "tgahost/stream.h"
#include "tgahost/tga_header.h"
