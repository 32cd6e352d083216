#pragma once

// The batch mode: "tarvin feed ...", "tarvin account-map", "tarvin packages",
// "tarvin send [ID]", "--help", "--version". Works in the current directory as START. Returns the exit code.
int runBatch(int argc, char** argv);

// True when the arguments ask for the batch mode rather than the window.
bool isBatchInvocation(int argc, char** argv);
