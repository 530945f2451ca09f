// Marks what the process-wide runtime library exports: everything else in the project has
// hidden visibility, so that each shared object keeps its code to itself.
#pragma once

#define TARVO_RUNTIME_API __attribute__((visibility("default")))
