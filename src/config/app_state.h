// AppState: the process-wide record of window handles, run state and input flags
// shared by start-up, the frame driver, the window procedure and the dialog.
#pragma once

#include <cstdint>

struct AppState {
  uintptr_t mainWindow = 0;
  uintptr_t dialogWindow = 0;
  uintptr_t previewParent = 0;
  int32_t previewWidth = 0;
  int32_t previewHeight = 0;
  void* instance = nullptr;
  int32_t instanceMutex = 0;  // 1 while this process holds the single-instance lock

  int32_t configMode = 0;
  int32_t previewMode = 0;
  int32_t windowedSaver = 0;  // -window: the saver in a normal window the user moves and sizes

  int32_t appActive = 0;
  int32_t dialogOpen = 0;
  int32_t desktopFullScreen = 0;
  int32_t exclusiveFullScreen = 1;
  int32_t runState = 0;
  int32_t prevRunState = 0;
  int32_t stateChanged = 0;
  int32_t windowX = 0;
  int32_t windowY = 0;
  int32_t windowFlags = 0;  // 1: not topmost, 2: draw while inactive, 4: create hidden
  int32_t closeState = 0;   // 0 running, 1 close requested, 2 shut down
  int32_t cursorShown = 1;
  int32_t exitOnMouse = 1;
  int32_t exitOnKey = 1;
  int32_t mouseMoveCount = 0;
  int32_t lastMouseX = 0;
  int32_t lastMouseY = 0;
  int32_t leftClicked = 0;
  int32_t rightClicked = 0;
  int32_t keyPressed = 0;
  int32_t lastKey = 0;
  int32_t imeWasEnabled = 0;
};

extern AppState appState;

// All handles null, all flags 0 except exclusiveFullScreen and cursorShown.
void resetAppState();
