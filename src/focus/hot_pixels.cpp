/*
 * Replaces isolated bright pixels by a median of their neighbours, in one pass over the crop.
 * Tests and medians read the original pixels while repairs go to a copy, so one repair never sways
 * the next and both pixels of a hot pair are caught.
 */
#include "focus/hot_pixels.h"

#include <algorithm>
#include <array>

std::optional<FocusCrop> hotPixelsCleaned(const FocusCrop& crop, double background, double noise) {
    const int w = crop.width();
    const int h = crop.height();
    const std::vector<double>& pixels = crop.pixels();
    const double bright = background + 5 * noise;
    std::vector<double> cleaned;
    std::array<double, 8> neighbours{};
    for (int y = 0; y < h; ++y) {
        const double* row = pixels.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            // Most pixels are sky: one comparison each.
            if (!(row[x] > bright)) continue;
            // With background 100 and noise 4, a pixel of 180 passes the limit of 120; its excess
            // is 80, so a neighbour counts as lit from 120 up.
            const double excess = row[x] - background;
            // A neighbour the sky's own noise can lift this far does not count as lit.
            const double lit = std::max(0.25 * excess, 3 * noise);
            size_t count = 0;
            int litCount = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const double v = crop.at(nx, ny);
                    neighbours[count++] = v;
                    if (v - background >= lit) ++litCount;
                }
            }
            // Even a corner has three neighbours; fewer occur only in crops one pixel wide or
            // high.
            if (count < 3 || litCount > 1) continue;
            if (cleaned.empty()) cleaned = pixels;
            // For an even count this takes the upper middle value: the fifth smallest of eight.
            std::nth_element(neighbours.begin(), neighbours.begin() + qsizetype(count / 2),
                             neighbours.begin() + qsizetype(count));
            cleaned[size_t(y) * size_t(w) + size_t(x)] = neighbours[count / 2];
        }
    }
    if (cleaned.empty()) return std::nullopt;
    return FocusCrop(std::move(cleaned), w, h, crop.left(), crop.top(), crop.frameWidth(), crop.frameHeight(),
                     crop.scale());
}
