#pragma once

// Periodic terms from Meeus, Astronomical Algorithms (2nd ed.), in the book's row order.

// Table 47.A: multiples of D, M, M', F; Σl in 0.000001 degree, Σr in 0.001 km.
struct MoonLongitudeDistanceTerm {
    int d, m, mPrime, f;
    double sigmaL, sigmaR;
};

// Table 47.B: multiples of D, M, M', F; Σb in 0.000001 degree.
struct MoonLatitudeTerm {
    int d, m, mPrime, f;
    double sigmaB;
};

// Table 22.A (IAU 1980 nutation): multiples of D, M, M', F, Ω; Δψ = (S + S'T) sin, Δε = (C + C'T) cos,
// in 0.0001 arcsecond.
struct NutationTerm {
    int d, m, mPrime, f, omega;
    double psiSin, psiSinT, epsCos, epsCosT;
};

extern const MoonLongitudeDistanceTerm kMoonLongitudeDistanceTerms[60];
extern const MoonLatitudeTerm kMoonLatitudeTerms[60];
extern const NutationTerm kNutationTerms[63];
