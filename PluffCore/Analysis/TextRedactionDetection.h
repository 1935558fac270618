#pragma once
// Turns the lines a text recogniser read into redaction detections: one of kind text per whole
// line, e-mail and written-code detections for the ranges SensitiveText finds inside a line, and
// name detections for the names NameHeuristics finds across the lines. Each detection gets the
// box of exactly its characters, turned with the line's slant (upright boxes when the line is
// upright).
//
// Input coordinates follow AnalysisImage.h; `imageSize` is the recognised image in pixels.
// Detections get new identifiers each call. Pure apart from that; safe on any thread.

#include "PluffCore/Analysis/TextRecognizer.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <vector>

namespace pluff::analysis {

// Line by line in the order given: the line's text detection, its e-mail detections, its code
// detections; then every name detection. Observations without a reading give nothing; ranges
// whose characters have no box, or whose box is empty, are skipped. Text detections are kept
// even when empty (the caller drops empty detections at the end).
std::vector<RedactDetection> detectTextRedactions(const std::vector<TextObservation>& observations,
                                                  const Size& imageSize);

// The name detections of recognised lines (observations with a reading): per line, the names
// found, merged where they overlap or touch.
std::vector<RedactDetection> detectNameRedactions(const std::vector<TextObservation>& lines, const Size& imageSize);

} // namespace pluff::analysis
