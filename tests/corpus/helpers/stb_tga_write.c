// SPDX-License-Identifier: MIT
/* Writes raw interleaved pixels from standard input as a TGA file with
   stb_image_write: stb_tga_write OUT.tga WIDTH HEIGHT CHANNELS RLE(0|1). */
#include <stdio.h>
#include <stdlib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// Takes exactly width * height * channels bytes, so 2 x 2 with 3 channels needs 12; fewer ends
// with 1 before the output is opened, and bytes beyond them stay unread. Bad arguments end with 2.
int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: stb_tga_write OUT.tga WIDTH HEIGHT CHANNELS RLE < pixels\n");
        return 2;
    }
    const int w = atoi(argv[2]), h = atoi(argv[3]), comp = atoi(argv[4]);
    // atoi gives 0 for text that is not a number, so such arguments are refused here too.
    if (w <= 0 || h <= 0 || comp < 1 || comp > 4) {
        fprintf(stderr, "stb_tga_write: bad size or channel count\n");
        return 2;
    }
    const size_t bytes = (size_t)w * (size_t)h * (size_t)comp;
    unsigned char *pixels = malloc(bytes);
    if (!pixels || fread(pixels, 1, bytes, stdin) != bytes) {
        fprintf(stderr, "stb_tga_write: want %zu bytes of pixels on standard input\n", bytes);
        return 1;
    }
    // A global of stb_image_write, read during the write, so it must be set first.
    stbi_write_tga_with_rle = atoi(argv[5]);
    const int ok = stbi_write_tga(argv[1], w, h, comp, pixels);
    free(pixels);
    if (!ok) fprintf(stderr, "stb_tga_write: %s: cannot write\n", argv[1]);
    return ok ? 0 : 1;
}
