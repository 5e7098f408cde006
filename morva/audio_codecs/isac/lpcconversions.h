// Conversions between prediction polynomials, reflection coefficients and
// log-area ratios for the LPC parameter coding, in double precision.
#ifndef MORVA_AUDIO_CODECS_ISAC_LPCCONVERSIONS_H_
#define MORVA_AUDIO_CODECS_ISAC_LPCCONVERSIONS_H_

// a[0..order] (a[0] = 1) -> k[0..order-1]; order 1..12.
void MorvaIsac_Poly2Rc(const double* a, int order, double* k);
void MorvaIsac_Rc2Poly(const double* k, int order, double* a);
// Bounded so that a coefficient at or beyond +-1 stays finite.
double MorvaIsac_Rc2Lar(double k);
double MorvaIsac_Lar2Rc(double lar);

// Lower band, 6 sub-frames: rows of 13 (gain, a1..a12) and 7 (gain, a1..a6)
// <-> lars[6][18] (12 low then 6 high per sub-frame); gains untouched.
void MorvaIsac_Poly2Lar(const double* low_rows, const double* high_rows, double* lars);
void MorvaIsac_Lar2Poly(const double* lars, double* low_rows, double* high_rows);

// Upper band: `vectors` rows of 4 coefficients a1..a4 (a[0] = 1 implied)
// become 4 LARs each, in place.
void MorvaIsac_Poly2LarUb(double* vectors, int vectors_count);
// Interpolates the LAR vectors into rows of 5 (1, a1..a4): bandwidth 12:
// 6 rows from vector 0 to 1; bandwidth 16: 13 rows over vectors 0..3.
void MorvaIsac_Lar2PolyUb(const double* lars, double* rows, int bandwidth);

#endif  // MORVA_AUDIO_CODECS_ISAC_LPCCONVERSIONS_H_
