// SPDX-License-Identifier: MIT
/* Decodes an image with stb_image and writes it to standard output, top row
   first: stb_tga_decode IN.tga gives binary PPM with alpha dropped;
   stb_tga_decode --alpha IN.tga gives the alpha channel as binary PGM, or
   exits with 3 when stb_image finds no alpha channel in the file. */
#include <stdio.h>
#include <string.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

enum { NO_ALPHA = 3 };

int main(int argc, char **argv) {
    const int alpha = argc == 3 && strcmp(argv[1], "--alpha") == 0;
    if (argc != 2 + alpha) {
        fprintf(stderr, "usage: stb_tga_decode IN.tga > OUT.ppm\n"
                        "       stb_tga_decode --alpha IN.tga > OUT.pgm\n");
        return 2;
    }
    const char *path = argv[1 + alpha];
    int w, h, n;
    unsigned char *px = stbi_load(path, &w, &h, &n, alpha ? 4 : 3);
    if (!px) {
        fprintf(stderr, "stb_tga_decode: %s: %s\n", path, stbi_failure_reason());
        return 1;
    }
    const size_t count = (size_t)w * (size_t)h;
    if (!alpha) {
        printf("P6\n%d %d\n255\n", w, h);
        fwrite(px, 3, count, stdout);
    } else if (n == 2 || n == 4) { /* the file's own channels: gray or RGB, plus alpha */
        printf("P5\n%d %d\n255\n", w, h);
        for (size_t i = 0; i < count; ++i) putchar(px[4 * i + 3]);
    } else {
        fprintf(stderr, "stb_tga_decode: %s: no alpha channel (%d channels)\n", path, n);
        stbi_image_free(px);
        return NO_ALPHA;
    }
    stbi_image_free(px);
    return ferror(stdout) ? 1 : 0;
}
