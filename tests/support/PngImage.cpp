/*
 * Writes palette indices to a PNG file and reads a PNG back as RGB through libpng's simplified
 * API. Both ways start from a blank png_image and copy its message into `error` when libpng fails.
 * A successful read replaces the whole result, a failed one leaves it untouched.
 */
#include "tests/support/PngImage.h"

#include <png.h>

namespace nimbrel::test {

namespace {

// Each call below that fails or finishes releases libpng's state itself.
png_image blankImage() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    return image;
}

}  // namespace

bool writePalettePng(const std::string& path, const std::vector<uint8_t>& indices, int width, int height,
                     const std::array<Rgb, 256>& palette, std::string& error) {
    // libpng is given a bare pointer and reads width x height bytes, so a short vector must be
    // stopped here.
    if (width <= 0 || height <= 0 || indices.size() != size_t(width) * size_t(height)) {
        error = "no pixels, or not width x height of them";
        return false;
    }
    static_assert(sizeof(Rgb) == 3, "the palette is passed to libpng as packed RGB triples");
    png_image image = blankImage();
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = png_uint_32(palette.size());
    bool ok = png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, palette.data()) != 0;
    if (!ok) error = image.message;
    return ok;
}

bool readPngRgb(const std::string& path, RgbImage& result, std::string& error) {
    png_image image = blankImage();
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE depends on the format, so that is set first: three bytes a pixel.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    result = {int(image.width), int(image.height), std::move(rgb)};
    return true;
}

}  // namespace nimbrel::test
