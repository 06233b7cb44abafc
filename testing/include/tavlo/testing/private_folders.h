#pragma once

namespace tavlo::testing {

// Points the settings, data and run-time folders of this test program, and of every program
// it starts, into a fresh temporary folder that is removed when the program ends: a test never
// reads or writes the settings of whoever runs it, and never meets a Tavlo system running in
// that person's session. Variables naming another registry or socket are cleared. The test
// mains call this first.
void usePrivateFolders();

} // namespace tavlo::testing
