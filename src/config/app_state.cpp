/*
 * Holds the one shared state record; a reset reapplies its member initializers.
 */
#include "config/app_state.h"

AppState appState;

void resetAppState() { appState = AppState{}; }
