#pragma once
// Reading colours out of a captured picture, for the blocks' colours and the
// separations between lines.

#include <cstdint>
#include <optional>

#include "quarn/core/image.hpp"
#include "quarn/ocr/blocks.hpp"

namespace quarn::ocr::pixels {

// Two colours closer than this (the sum of the channel differences) look the same.
inline constexpr int kCloseDistance = 31;

int distance(const Rgb& a, const Rgb& b);
bool is_close(const Rgb& a, const Rgb& b);

// The pixel nearest to (px, py), none outside the picture.
std::optional<Rgb> sample(const core::BgraImage& picture, double px, double py);

}  // namespace quarn::ocr::pixels
