#pragma once
// One stored quality, one look: the per-format tables that turn a preset's quality (0–1, the
// CompressionParams value) into the quality each encoder of EncoderGlue/ takes (0–1 in that
// encoder's own scale), so that equal stored qualities give about the same visual distance
// from the original in every lossy format.
//
// - JPEG is the anchor: its quality is handed on unchanged, so JPEG files do not change.
// - The tables are measured, not tuned by eye: bench/QualityCalibration.cpp encodes a set of
//   photographs at every setting of every format, measures each result's butteraugli distance
//   from its original, and for every stored quality picks the setting whose mean distance equals
//   JPEG's at that quality (QualityCalibration.cpp says how the current tables were made).
// - Between table points the setting is interpolated linearly; values outside 0–1 are clamped
//   and not-a-number counts as 0. Quality 1 stays 1 for every format (JPEG XL's lossless mode).
// - Pure functions; any thread.

namespace pluff {

enum class CalibratedFormat { webp, avif, heic, jpegXL };

// The encoder quality for a stored quality in `format`.
double encoderQuality(CalibratedFormat format, double quality);

// The lossy WebP encoder quality (0–1) from which the WebP encoder converts colour the sharp way
// (and so works on an ARGB copy, which the cost estimates count).
inline constexpr double kSharpColourQuality = 0.9;

} // namespace pluff
