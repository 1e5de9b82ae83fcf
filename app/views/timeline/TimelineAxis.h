#pragma once

// Positions on the strip's time axis mapped back to times. Threads: pure; any thread may call.
namespace corvinelle::views {

// The time at x in the strip's content (the time track starts at `gutter`), within 0...total.
// A track narrower than 1 pt counts as 1 pt.
double timeAt(double x, double trackW, double gutter, double total);

// The same for a position measured from the start of the time track.
double timeAt(double trackX, double trackW, double total);

}  // namespace corvinelle::views
