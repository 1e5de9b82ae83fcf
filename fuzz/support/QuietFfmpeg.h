#pragma once

namespace fuzzing {

// FFmpeg prints a line for most damaged inputs; a fuzzer meets millions of them. The product
// sets FFmpeg's level only, so a silent callback here stays in force after it does.
void quietFfmpeg();

}  // namespace fuzzing
