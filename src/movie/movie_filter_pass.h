// Inside the movie filters: the table steps and the pass over a frame (movie_filters.h has the
// whole operation).
#pragma once

#include <cstdint>

#include "movie/movie_filters.h"

// Which steps a pass runs, from the settings.
struct MovieFilterSteps {
  bool edge = false;
  bool posterize = false;
  bool saturation = false;
  bool toGrey = false;  // saturation 0: every channel becomes the grey
  bool final = false;   // brightness or sepia
  int32_t edgeDistance = 1;
};

MovieFilterSteps movieFilterSteps(const MovieFilterSettings& s, int32_t edgeDistance);

// Builds what `s` needs and was not built for it yet; every rebuild sets minMs to 65535.
void updateMovieFilterTables(MovieFilterTables& tables, uint32_t& minMs, const MovieFilterSettings& s);

// The pass itself (sizes already checked). threads: at most this many, 0 for as many as pay off.
void runMovieFilterPass(const MovieFilterTables& tables, const MovieFilterSteps& steps,
                        const MovieFrame& source, const MovieFrame& target, int32_t threads,
                        MovieFilterForm form);

// Whether the eight-pixel form can run these steps (every step it needs checked exact).
bool movieFastFormCovers(const MovieFilterFastForm& fast, const MovieFilterSteps& steps);

// What the eight-pixel form's row loop needs, gathered once per pass (movie_filter_kernel.h).
struct MovieFastRow {
  int32_t edgeDistance = 0;  // 0: no edge step
  bool posterize = false;
  uint32_t keep = 0;  // the kept bits of each channel
  int32_t copies = 0;
  int32_t shift[8] = {};
  uint32_t shiftMask[8] = {};
  bool planar = false;    // saturation or the final step
  bool topClear = false;  // the top byte is 0 before the channels are split
  bool saturation = false, toGrey = false;
  uint16_t weightRed = 0, weightGreen = 0, weightBlue = 0;
  uint16_t saturationOffset = 0, saturationMultiplier = 0, saturationBase = 0;
  uint8_t saturationShift = 0;
  bool brightness = false;
  uint16_t brightnessOffset = 0, brightnessMultiplier = 0;
  int16_t brightnessAdd = 0;
  uint16_t greenMultiplier = 0, blueMultiplier = 0;  // sepia: (c x m) >> 16; 0: unchanged
};

// The AVX2 row loop: groups of sixteen pixels, then of eight; returns where the groups start (the
// pixels before are the caller's). Only for processors that have AVX2, and only when the loop
// was built (movieFastRowsAvx2Built).
extern const bool movieFastRowsAvx2Built;
int movieFastRowAvx2(const MovieFastRow& p, const uint8_t* row, const uint8_t* above, uint8_t* out, int end);
