// Program entry up to the message loop: run mode, single instance, settings.
#pragma once

int runProgram(int argc, char** argv);
