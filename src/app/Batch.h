#pragma once

// The batch mode: "tarvin feed ...", "tarvin account-map", "tarvin packages",
// "tarvin send [ID]", "--help", "--version". Works in the current directory as START. Returns the exit code.
int runBatch(int argc, char** argv);

// True when the arguments ask for the batch mode rather than the window.
bool isBatchInvocation(int argc, char** argv);

// Names the SFTP client that was installed beside the program (the Debian
// package's lib/tarvin, or build/bin in a build tree) for runs whose START
// holds none. Needs the application object.
void useInstalledClient();
