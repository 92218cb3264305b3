// SPDX-License-Identifier: GPL-3.0-or-later
// The full-history likelihood written independently for TMB, to check the Engine's: the same
// hidden Markov model (breeder, non-breeder, dead; two occasions a year; the calf seen or not),
// conditioned on the first sighting, the reals the inverse logit of a design matrix's rows
// through a PIM. Used by bench/histories_tmb.py; not part of the programs.
#include <TMB.hpp>

template <class Type>
Type objective_function<Type>::operator()() {
    DATA_INTEGER(Y);
    DATA_INTEGER(standard);  // 1: standard data (PI at a first sighting without a calf); 0: ALPHA
    DATA_IMATRIX(pim);       // 11 x Y; 0 fixes an entry at 0, k >= 1 is design row k
    DATA_MATRIX(X);          // design, D x M
    DATA_IMATRIX(hist);      // H x Y, pair codes 00 0C 0N C0 CC CN N0 NC NN as 0..8
    DATA_VECTOR(n);          // females per history
    PARAMETER_VECTOR(beta);

    enum { PsiCC, SrvC, PsiNC, SrvN, Pi, P1C, P2C, P1N, P2N, D1, D2 };
    vector<Type> eta = X * beta;
    matrix<Type> r(11, Y);
    for (int k = 0; k < 11; ++k)
        for (int j = 0; j < Y; ++j) {
            int idx = pim(k, j);
            r(k, j) = idx == 0 ? Type(0) : Type(1) / (Type(1) + exp(-eta(idx - 1)));
        }
    // Occasion k of each pair code: 0 unseen, 1 seen with the calf, 2 seen without.
    const int occ[9][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    matrix<Type> eB(Y, 9), eN(Y, 9);
    vector<Type> cB(Y), nB(Y), seenB(Y), nN(Y), zeroB(Y), zeroN(Y);
    for (int j = 0; j < Y; ++j) {
        Type p[2] = {r(P1C, j), r(P2C, j)}, d[2] = {r(D1, j), r(D2, j)}, q[2] = {r(P1N, j), r(P2N, j)};
        for (int c = 0; c < 9; ++c) {
            Type b = 1, nn = 1;
            for (int k = 0; k < 2; ++k) {
                int o = occ[c][k];
                b *= o == 0 ? 1 - p[k] : o == 1 ? p[k] * d[k] : p[k] * (1 - d[k]);
                nn *= o == 0 ? 1 - q[k] : o == 1 ? Type(0) : q[k];
            }
            eB(j, c) = b;
            eN(j, c) = nn;
        }
        cB(j) = eB(j, 1) + eB(j, 3) + eB(j, 4) + eB(j, 5) + eB(j, 7);
        nB(j) = eB(j, 2) + eB(j, 6) + eB(j, 8);
        zeroB(j) = eB(j, 0);
        seenB(j) = cB(j) + nB(j);
        nN(j) = eN(j, 2) + eN(j, 6) + eN(j, 8);
        zeroN(j) = eN(j, 0);
    }
    // Never seen after year j, by state.
    vector<Type> neverB(Y), neverN(Y);
    neverB(Y - 1) = 1;
    neverN(Y - 1) = 1;
    for (int j = Y - 2; j >= 0; --j) {
        Type uB = zeroB(j + 1) * neverB(j + 1), uN = zeroN(j + 1) * neverN(j + 1);
        neverB(j) = (1 - r(SrvC, j)) + r(SrvC, j) * (r(PsiCC, j) * uB + (1 - r(PsiCC, j)) * uN);
        neverN(j) = (1 - r(SrvN, j)) + r(SrvN, j) * (r(PsiNC, j) * uB + (1 - r(PsiNC, j)) * uN);
    }
    Type nll = 0;
    for (int h = 0; h < hist.rows(); ++h) {
        int f = 0;
        while (hist(h, f) == 0) ++f;
        int l = Y - 1;
        while (l > f && hist(h, l) == 0) --l;
        int c = hist(h, f);
        bool calf = occ[c][0] == 1 || occ[c][1] == 1;
        Type aB = 0, aN = 0;
        if (standard) {
            if (calf) {
                aB = eB(f, c) / cB(f);
            } else {
                if (f == Y - 1) continue;  // nothing after her first sighting: probability 1
                aB = r(Pi, f) * eB(f, c) / nB(f);
                aN = (1 - r(Pi, f)) * eN(f, c) / nN(f);
            }
        } else {
            aB = r(Pi, f) * eB(f, c) / seenB(f);
            if (!calf) aN = (1 - r(Pi, f)) * eN(f, c) / nN(f);
        }
        Type logScale = 0;
        for (int j = f + 1; j <= l; ++j) {
            int t = j - 1;
            Type wB = aB * r(SrvC, t) * r(PsiCC, t) + aN * r(SrvN, t) * r(PsiNC, t);
            Type wN = aB * r(SrvC, t) * (1 - r(PsiCC, t)) + aN * r(SrvN, t) * (1 - r(PsiNC, t));
            aB = wB * eB(j, hist(h, j));
            aN = wN * eN(j, hist(h, j));
            Type s = aB + aN;
            aB /= s;
            aN /= s;
            logScale += log(s);
        }
        nll -= n(h) * (logScale + log(aB * neverB(l) + aN * neverN(l)));
    }
    return nll;
}
