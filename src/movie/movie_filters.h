// The movie filters: dark outlines at colour edges, posterisation, saturation, brightness and a
// sepia tint, passed over every decoded movie frame (and a still picture) before it is drawn.
//
// Frames are 32-bit: red in bits 16-23, green in 8-15, blue in 0-7; the top byte is ignored on
// input and 0 in every filtered pixel. A frame is given as (pixels, pitch, width, height), so the
// stream's frame surface can be passed as it is.
//
// A pass runs only on a 32-bit display, for a frame that is not empty, when at least one setting
// differs from its neutral value (edge 0, posterise 80, saturation 100, brightness 100, sepia 0);
// otherwise nothing is touched and the result is 0. Per pixel, in this order:
//   edge       the pixel against the average of two references e columns to its left, one in its
//              row and one e rows up (the same row for y <= e): a difference of 64 or more in any
//              channel makes it black, of 32 or more lightens it (c += (255 - c) >> 4);
//              e = h / 60 when the display is relatively wider than the frame, else w / 80, at
//              least 1 (movieEdgeDistance), so outlines look alike at every movie resolution;
//   posterise  the top n = value / 10 bits of each channel repeated to fill eight bits;
//   saturation grey = 0.23 R + 0.45 G + 0.32 B (each term truncated); each channel becomes
//              grey + floor(value / 10 x 0.1 x (c - grey)), limited to 0..255 (0: grey itself);
//   final      brightness (below 100 scales toward black, above 100 blends toward white), then
//              with sepia green x 204 / 256 and blue x 153 / 256.
// The edge test always sees the unfiltered frame, whatever the form of the pass: in place, from a
// source into a separate target, split over threads, eight or sixteen pixels at a time. Every form gives the
// pixels of the plain in-place pass from the bottom-right corner to the top-left.
//
// The tables behind the steps are built lazily: each only when its setting changed since the
// last pass, and every rebuild restarts the minimum pass time (movieFilterMinMs = 65535).
// Posterise values outside 10..89 are taken as 10 (below) or as "keep every bit" (above).
// Brightness below 0 is black.
//
// The pass uses every processor for large frames (platform::os::parallelFor).
#pragma once

#include <array>
#include <cstdint>

// A 32-bit frame in memory: `height` rows of `width` pixels, row y at pixels + y x pitch.
struct MovieFrame {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;  // bytes from one row to the next, at least 4 x width
  int32_t width = 0;
  int32_t height = 0;
};

// The display the frame is drawn on: its colour depth gates the pass, its aspect sets e.
struct MovieFilterDisplay {
  int32_t bitsPerPixel = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The five filter settings (INI keys Movie_EDGE, Movie_POSTERIZE, Movie_SATURATION,
// Movie_BRIGHTNESS, Movie_SEPIA).
struct MovieFilterSettings {
  int32_t edge = 0;
  int32_t posterize = 80;
  int32_t saturation = 100;
  int32_t brightness = 100;
  int32_t sepia = 0;
};

// The current values from `settings`.
MovieFilterSettings movieFilterSettings();
// True when every setting has its neutral value (a pass would change nothing).
bool movieFiltersNeutral(const MovieFilterSettings& s);

// e for a frame of w x h shown on the display: the aspects compared as 32-bit floats. A display
// without a size counts as having the frame's aspect.
int32_t movieEdgeDistance(int32_t frameWidth, int32_t frameHeight, const MovieFilterDisplay& display);

// The eight-pixel form computes what the tables hold with shifts and multiplications in 16-bit
// lanes; these are its figures, each checked against its table for every input when the table is
// built. A step whose check fails (only settings far outside the menu's values) sends the pass to
// the pixel-by-pixel form.
struct MovieFilterFastForm {
  // WR[i] = (i x redMultiplier) >> 16, likewise green and blue.
  bool weightsExact = false;
  uint16_t redMultiplier = 0, greenMultiplier = 0, blueMultiplier = 0;
  // P: the kept bits and their copies shifted right by n, 2n, ...
  bool posterizeExact = false;
  int8_t posterizeBits = 8;  // n; 8 keeps every bit
  // A saturated channel, for k = saturation / 10 in 1..80: x = c + offset - grey (never negative),
  // q = ((x << saturationShift) x saturationMultiplier) >> 16 = floor(k x / 10), and
  // c' = q - (saturationBase - grey) limited to 0..255, with saturationBase = k x offset / 10 (a
  // whole number, at least the largest grey). k = 0 leaves the grey itself (saturationToGrey).
  bool saturationExact = false;
  bool saturationToGrey = false;
  uint16_t saturationOffset = 0, saturationMultiplier = 0, saturationBase = 0;
  uint8_t saturationShift = 0;
  // T[i] = (((i + brightnessOffset) x brightnessMultiplier) >> 16) + brightnessAdd.
  bool brightnessExact = false;
  uint16_t brightnessOffset = 0, brightnessMultiplier = 0;
  int16_t brightnessAdd = 0;
};

// The filter tables, process-wide, built by applyMovieFilters. Signed-index tables hold the entry
// for d at [d + 255].
struct MovieFilterTables {
  std::array<uint8_t, 511> edgeClass{};   // E: |d| < 32 -> 3, 32..63 -> 2, 64 or more -> 0
  uint8_t edgeCombination[4][4][4] = {};  // K: min of the three classes, 2 taken as 1
  std::array<uint8_t, 256> weightRed{}, weightGreen{}, weightBlue{};  // trunc(i x 0.23 / 0.45 / 0.32)
  std::array<uint8_t, 256> posterize{};                               // P
  std::array<int32_t, 511> saturation{};  // S: 255 + k x 0.1 x d limited to -255..255
  std::array<uint8_t, 768> clampTable{};  // L[j] = j - 255 limited to 0..255
  std::array<uint8_t, 256> brightness{};  // T
  std::array<uint8_t, 256> finalRed{}, finalGreen{}, finalBlue{};  // T with the sepia multipliers
  bool builtOnce = false;                                          // E, K and the weights exist
  // The settings the tables were built for; the starts make T and the final tables build first.
  int32_t lastPosterize = 80;
  int32_t lastSaturation = 100;
  int32_t lastBrightness = -1;
  int32_t lastSepia = 0;
  // How often each table was built (diagnostics).
  struct Builds {
    uint32_t posterize = 0, saturation = 0, brightness = 0, final = 0;
  } builds;
  MovieFilterFastForm fast;
};

// Process-wide filter state: the tables, the time of the last pass and the smallest since the
// tables were last rebuilt (the overlay's "Filter" line; the menu sets the minimum back to
// 65535 when a filter setting changes).
extern MovieFilterTables movieFilterTables;
extern uint32_t movieFilterMs;
extern uint32_t movieFilterMinMs;

// The pass on the process-wide tables with the current settings. In place: the frame is read and
// written. Out of place: source is only read and target, of the same size, is written; they must
// not overlap. Result 1 when a pass ran; 0 when it did not (16-bit display, empty frame, neutral
// settings, mismatched sizes), and then nothing was written: draw the source.
int applyMovieFilters(const MovieFrame& frame, const MovieFilterDisplay& display);
int applyMovieFilters(const MovieFrame& source, const MovieFrame& target, const MovieFilterDisplay& display);

// applyMovieFilters timed with the millisecond clock: movieFilterMs = its time, and
// movieFilterMinMs = that time when it is smaller. The frame driver calls it once per decoded
// frame that was requested and has completed; marking the frame as filtered is the driver's.
int filterMovieFrame(const MovieFrame& frame, const MovieFilterDisplay& display);
int filterMovieFrame(const MovieFrame& source, const MovieFrame& target, const MovieFilterDisplay& display);
// The same for the first frame of a movie just opened: the minimum becomes this pass's time.
int filterFirstMovieFrame(const MovieFrame& frame, const MovieFilterDisplay& display);
int filterFirstMovieFrame(const MovieFrame& source, const MovieFrame& target,
                          const MovieFilterDisplay& display);

// ---- The same with explicit state and settings (tests, benchmarks) ----------------------------

// Fastest: the widest vector loop the processor has (AVX2, else SSE2); EightPixels: the SSE2
// loop; PixelByPixel: table lookups throughout. All give the same pixels.
enum class MovieFilterForm { Fastest, EightPixels, PixelByPixel };

struct MovieFilterOptions {
  int32_t threads = 0;  // at most this many threads; 0: as many as pay off
  MovieFilterForm form = MovieFilterForm::Fastest;
  int32_t edgeDistance = 0;  // e to use instead of the aspect rule; 0: the rule
};

// Steps the tables for `s` (lazily, restarting minMs on every rebuild) and runs the pass.
int applyMovieFilters(MovieFilterTables& tables, uint32_t& minMs, const MovieFilterSettings& s,
                      const MovieFilterDisplay& display, const MovieFrame& source, const MovieFrame& target,
                      const MovieFilterOptions& options = {});
