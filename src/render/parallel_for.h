// Work shared out over a few threads: the bands of a picture, the parts of a drawing resolved
// at once.
#pragma once

#include <cstddef>
#include <functional>

namespace render {

// How many threads the renderer works on at most.
unsigned WorkerThreads();

// Runs body(0) to body(count - 1) on up to `threads` threads, this one among them. What a call
// raises is raised again here once all are done, the first call's first.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body);

}  // namespace render
