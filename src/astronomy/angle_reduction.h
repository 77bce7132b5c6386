#pragma once

// The one way to bring an angle into its range, for hours and for degrees. Each is a single fmod,
// so it takes the same time for any value; a value that is not finite comes back as NaN. A
// remainder that would round onto the open end of the range, and -0, come back as +0. Nothing here
// keeps state, logs or throws.

// Hours into [0, 24).
double reduceHours(double hours);
// Hours into (-12, 12]: a signed hour angle.
double reduceSignedHours(double hours);
// Degrees into [0, 360).
double reduceDegrees(double degrees);
// Degrees into (-180, 180].
double reduceSignedDegrees(double degrees);
// Radians into [0, 2π).
double reduceRadians(double radians);

// The closed forms [-12, 12] and [-180, 180], as stepping by whole turns towards the range gives: a
// value at a half turn keeps the side it came from (-12 from below, 12 from above).
double reduceSignedHoursClosed(double hours);
double reduceSignedDegreesClosed(double degrees);

// The hour angle of right ascension raHours at local sidereal time lstHours, in (-12, 12].
inline double signedHourAngle(double lstHours, double raHours) {
    return reduceSignedHours(lstHours - raHours);
}
