// Count of live objects of this test binary's operator new, to see that a
// command frees what it made.
#pragma once

long LiveHeapObjects();
