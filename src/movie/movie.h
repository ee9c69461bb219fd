// The movie background: a movie file (or a still picture) in place of the desktop picture in
// wallpaper mode, kept in step with its clock and looped.
//
// openMovie makes a file the background: it resumes at a stored position (clamped to the
// length), times the first frame, keeps a still picture's single frame in `stillSurface` with
// no stream left open, starts a movie held while the tray's pause is on, and falls back to
// the previous movie at its remembered time when the new file cannot be played. Every name is
// opened as a local file by its absolute path, so no name needs a temporary stand-in and no
// user file is ever renamed (docs/movie.md).
//
// Every frame of the frame driver: the background step draws the newest frame letterboxed
// (drawMovieBackground), the movie step advances it (advanceMovie: the end rewinds and plays
// again; when the decoded frame's window does not cover the stream time, up to 11 further
// requests catch up, skipping frames rather than slowing down), and after presentation a
// finished frame goes through the movie filters once (filterFinishedMovieFrame).
//
// Single thread (the program's); the stream decodes on its own thread inside the platform.
#pragma once

#include <cstdint>
#include <string>

// A movie, playing or still, is the background (the frame driver draws it instead of the
// desktop picture).
extern int32_t movieActive;
// The surface-table entry holding a still picture's single frame; 0 when none.
extern int32_t stillSurface;
// advanceMovie asked for a frame during this frame's advance.
extern int32_t frameRequested;
// The frame now in the frame surface has been through the filters.
extern int32_t frameFiltered;
// Milliseconds of the last advanceMovie (or openMovie's first request).
extern uint32_t movieDecodeMs;

// The tray's pause flag, read when a movie opens (a movie opened while paused starts held).
// Null: never paused.
void setMoviePauseFlag(const int32_t* paused);

// Makes `path` the background at `start` (100 ns units): 1 on success, 0 on failure (the
// previous movie then goes on at its time, or the desktop picture stays).
int openMovie(const std::string& path, int64_t start);
// Waits for a pending decode and for the display's queued work; 1.
int finishMovieWork();
// The movie step of a frame: the new frameRequested.
int32_t advanceMovie();
// 0 when the requested frame is complete (or none was requested); else the completion
// status after waiting up to timeoutMs.
int32_t waitMovieFrame(uint32_t timeoutMs);
// Moves `path` to the front of recentMovies and returns the first entry.
const std::string& addRecentMovie(const std::string& path);

// Where a movie of w x h goes on a display of W x H: scaled to fit and centred, with the two
// bars beside or above and below it (none when the aspects are equal).
struct MovieRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct MovieLetterbox {
  MovieRect picture;
  int32_t barCount = 0;
  MovieRect bars[2];
};
MovieLetterbox movieLetterbox(int32_t displayWidth, int32_t displayHeight, int32_t frameWidth,
                              int32_t frameHeight);

// The background step with a movie: clears the bars, then draws the still picture or the
// stream's newest frame into the letterbox (waiting up to 3000 ms for a requested frame and
// filtering it first when it was not filtered yet).
void drawMovieBackground();
// After presentation: when the requested frame is already complete and not yet filtered, the
// filter pass.
void filterFinishedMovieFrame();

// The overlay's movie figures.
struct MovieFigures {
  int32_t width = 0, height = 0;
  uint32_t decodeMs = 0, filterMs = 0, filterMinMs = 0;
};
MovieFigures movieFigures();

// Back to the start values with no movie (tests).
void resetMovieState();
