#pragma once

// How many decimals a figure of the difference analysis can carry: as many
// as its uncertainty supports, so that a step of +0.5 mm known to ±0.2 mm
// reads "+0.5" and one known to ±0.01 mm "+0.57". The panel, the segments
// dialog and the overview write steps, spreads and drifts with these.

#include "Analysis.h"

namespace analysis {

// The decimals whose last digit is the uncertainty's first significant
// digit (two digits when that is a 1: ±0.15 keeps 2 decimals), from `least`
// to `most`; `most` for an uncertainty that is zero or not finite.
inline constexpr int kLeastDecimals = 1;
inline constexpr int kMostDecimals = 3;
int decimalsFor(double uncertainty, int least = kLeastDecimals, int most = kMostDecimals);

// Standard uncertainties from the noise σ̂ and the pairs the fits use
// (outliers left out), mm or mm/year:
//  - a step: σ̂ √(1/n₁ + 1/n₂) over the segments on either side;
//  - the possible step: σ̂ √(1/k + 1/n) over its k readings and the last segment;
//  - a segment's spread: σ̂ / √n;
//  - a segment's drift: σ̂ √(12/n) / its length in years (pairs spread evenly
//    over it), not finite for a segment of no length.
double stepUncertainty(const Analysis &analysis, const Step &step);
double possibleStepUncertainty(const Analysis &analysis);
double spreadUncertainty(const Analysis &analysis, const Segment &segment);
double driftUncertainty(const Analysis &analysis, const Segment &segment);

// The decimals of each: decimalsFor() of the uncertainty above.
int stepDecimals(const Analysis &analysis, const Step &step);
int possibleStepDecimals(const Analysis &analysis);
int spreadDecimals(const Analysis &analysis, const Segment &segment);
int driftDecimals(const Analysis &analysis, const Segment &segment);

} // namespace analysis
