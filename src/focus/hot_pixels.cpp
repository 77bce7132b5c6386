#include "focus/hot_pixels.h"

#include <algorithm>
#include <array>

FocusCrop withoutHotPixels(const FocusCrop& crop, double background, double noise) {
    const int w = crop.width();
    const int h = crop.height();
    const std::vector<double>& pixels = crop.pixels();
    std::vector<double> cleaned;
    std::array<double, 8> neighbours{};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double excess = crop.at(x, y) - background;
            if (excess <= 5 * noise) continue;
            // A neighbour the sky's own noise can lift this far does not count as lit.
            const double lit = std::max(0.25 * excess, 3 * noise);
            size_t count = 0;
            int bright = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    neighbours[count++] = crop.at(nx, ny);
                    if (crop.at(nx, ny) - background >= lit) ++bright;
                }
            }
            if (count < 3 || bright > 1) continue;
            if (cleaned.empty()) cleaned = pixels;
            std::nth_element(neighbours.begin(), neighbours.begin() + qsizetype(count / 2),
                             neighbours.begin() + qsizetype(count));
            cleaned[size_t(y) * size_t(w) + size_t(x)] = neighbours[count / 2];
        }
    }
    if (cleaned.empty()) return crop;
    return FocusCrop(std::move(cleaned), w, h, crop.left(), crop.top(), crop.frameWidth(), crop.frameHeight(),
                     crop.scale());
}
