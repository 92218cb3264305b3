#pragma once
// Reverse-mode automatic differentiation on a recorded tape, with second derivatives.
//
// A function written for a generic scalar type is evaluated once with TapeVar: every operation
// on a variable appends a node holding its (at most two) operands and its first and second local
// partial derivatives. A reverse sweep then gives the gradient; a forward sweep of a tangent
// direction followed by a reverse sweep of second-order adjoints gives the Hessian times that
// direction (forward over reverse). The cost of each is a small multiple of one evaluation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kv::fit {

class Tape {
public:
    struct Node {
        int a = -1, b = -1;  // operands (-1: none)
        double da = 0, db = 0;             // d node / d a, d node / d b
        double daa = 0, dab = 0, dbb = 0;  // second partials
    };

    void clear() { nodes_.clear(); }
    void reserve(size_t n) { nodes_.reserve(n); }
    size_t size() const { return nodes_.size(); }

    // A new independent variable; its index is its node.
    int variable() { return push({}); }
    int push(const Node& n) {
        nodes_.push_back(n);
        return static_cast<int>(nodes_.size()) - 1;
    }

    // Adjoints of every node for output node `out` into adj: d out / d node.
    void adjoints(int out, std::vector<double>& adj) const {
        adj.assign(static_cast<size_t>(out) + 1, 0.0);
        adj[static_cast<size_t>(out)] = 1.0;
        for (int i = out; i >= 0; --i) {
            const Node& n = nodes_[static_cast<size_t>(i)];
            const double w = adj[static_cast<size_t>(i)];
            if (w == 0) continue;
            if (n.a >= 0) adj[static_cast<size_t>(n.a)] += n.da * w;
            if (n.b >= 0) adj[static_cast<size_t>(n.b)] += n.db * w;
        }
    }

    // The Hessian of output `out` times B unit directions at once (forward over reverse):
    // lane l seeds independent variable first + l, which must be among the first `vars` nodes;
    // lanes beyond `count` stay 0. `adj` comes from adjoints(out). On return, the component
    // for variable v in lane l is adjDot[v * B + l]. `dot` and `adjDot` are work space; the
    // caller keeps them between calls, and adjDot must hold zeros beyond the first `vars`
    // nodes' entries, as this function leaves it, so that no pass clears a large buffer.
    // Working on several directions per pass reads each node once for all of them.
    template <int B>
    void hessianTimesUnits(int out, const std::vector<double>& adj, int vars, int first, int count,
                           std::vector<double>& dot, std::vector<double>& adjDot) const {
        const size_t n = static_cast<size_t>(out) + 1;
        const size_t v = static_cast<size_t>(vars);
        if (dot.size() < n * B) dot.resize(n * B);
        if (adjDot.size() < n * B) adjDot.resize(n * B, 0.0);
        std::fill(dot.begin(), dot.begin() + static_cast<std::ptrdiff_t>(v * B), 0.0);
        std::fill(adjDot.begin(), adjDot.begin() + static_cast<std::ptrdiff_t>(v * B), 0.0);
        for (int l = 0; l < B && l < count; ++l) dot[static_cast<size_t>(first + l) * B + static_cast<size_t>(l)] = 1.0;
        for (size_t i = v; i < n; ++i) {
            const Node& nd = nodes_[i];
            double* t = &dot[i * B];
            if (nd.a >= 0) {
                const double* ta = &dot[static_cast<size_t>(nd.a) * B];
                for (int l = 0; l < B; ++l) t[l] = nd.da * ta[l];
            } else {
                for (int l = 0; l < B; ++l) t[l] = 0.0;
            }
            if (nd.b >= 0) {
                const double* tb = &dot[static_cast<size_t>(nd.b) * B];
                for (int l = 0; l < B; ++l) t[l] += nd.db * tb[l];
            }
        }
        for (size_t k = n; k-- > v;) {
            const Node& nd = nodes_[k];
            const double w = adj[k];
            double* wd = &adjDot[k * B];
            if (nd.a >= 0 && nd.b >= 0) {
                const double* ta = &dot[static_cast<size_t>(nd.a) * B];
                const double* tb = &dot[static_cast<size_t>(nd.b) * B];
                double* ra = &adjDot[static_cast<size_t>(nd.a) * B];
                double* rb = &adjDot[static_cast<size_t>(nd.b) * B];
                const double waa = w * nd.daa, wab = w * nd.dab, wbb = w * nd.dbb;
                for (int l = 0; l < B; ++l) {
                    const double x = wd[l];
                    ra[l] += nd.da * x + waa * ta[l] + wab * tb[l];
                    rb[l] += nd.db * x + wab * ta[l] + wbb * tb[l];
                }
            } else if (nd.a >= 0 || nd.b >= 0) {
                const bool isA = nd.a >= 0;
                const size_t o = static_cast<size_t>(isA ? nd.a : nd.b);
                const double d1 = isA ? nd.da : nd.db;
                const double w2 = w * (isA ? nd.daa : nd.dbb);
                const double* to = &dot[o * B];
                double* ro = &adjDot[o * B];
                for (int l = 0; l < B; ++l) ro[l] += d1 * wd[l] + w2 * to[l];
            }
            for (int l = 0; l < B; ++l) wd[l] = 0.0;  // ready for the next call
        }
    }

private:
    std::vector<Node> nodes_;
};

// A scalar recorded on a tape; a TapeVar without a tape is a constant.
struct TapeVar {
    double v = 0;
    int i = -1;
    Tape* t = nullptr;

    TapeVar() = default;
    TapeVar(double value) : v(value) {}  // NOLINT: constants convert implicitly, as T(c)
    TapeVar(double value, int index, Tape* tape) : v(value), i(index), t(tape) {}

    bool isVariable() const { return t != nullptr; }
    TapeVar& operator+=(const TapeVar& o) { return *this = *this + o; }
    TapeVar& operator-=(const TapeVar& o) { return *this = *this - o; }
    TapeVar& operator*=(const TapeVar& o) { return *this = *this * o; }
    TapeVar& operator/=(const TapeVar& o) { return *this = *this / o; }

    // Result of a binary operation with value r and local partials.
    static TapeVar binary(const TapeVar& x, const TapeVar& y, double r, double dx, double dy, double dxx,
                          double dxy, double dyy) {
        Tape* tape = x.t ? x.t : y.t;
        if (!tape) return TapeVar(r);
        Tape::Node n;
        if (x.t) {
            n.a = x.i;
            n.da = dx;
            n.daa = dxx;
        }
        if (y.t) {
            n.b = y.i;
            n.db = dy;
            n.dbb = dyy;
        }
        if (x.t && y.t) n.dab = dxy;
        return TapeVar(r, tape->push(n), tape);
    }
    static TapeVar unary(const TapeVar& x, double r, double d, double dd) {
        if (!x.t) return TapeVar(r);
        Tape::Node n;
        n.a = x.i;
        n.da = d;
        n.daa = dd;
        return TapeVar(r, x.t->push(n), x.t);
    }

    friend TapeVar operator+(const TapeVar& x, const TapeVar& y) {
        if (!y.t && y.v == 0) return x;
        if (!x.t && x.v == 0) return y;
        return binary(x, y, x.v + y.v, 1, 1, 0, 0, 0);
    }
    friend TapeVar operator-(const TapeVar& x, const TapeVar& y) {
        if (!y.t && y.v == 0) return x;
        return binary(x, y, x.v - y.v, 1, -1, 0, 0, 0);
    }
    friend TapeVar operator-(const TapeVar& x) { return unary(x, -x.v, -1, 0); }
    friend TapeVar operator*(const TapeVar& x, const TapeVar& y) {
        // A product with a constant 0 is a constant 0: index-0 entries stay off the tape.
        if ((!x.t && x.v == 0) || (!y.t && y.v == 0)) return TapeVar(0.0);
        if (!y.t && y.v == 1) return x;
        if (!x.t && x.v == 1) return y;
        return binary(x, y, x.v * y.v, y.v, x.v, 0, 1, 0);
    }
    friend TapeVar operator/(const TapeVar& x, const TapeVar& y) {
        const double inv = 1.0 / y.v;
        const double r = x.v * inv;
        return binary(x, y, r, inv, -r * inv, 0, -inv * inv, 2 * r * inv * inv);
    }
    friend bool operator<(const TapeVar& x, const TapeVar& y) { return x.v < y.v; }
    friend bool operator>(const TapeVar& x, const TapeVar& y) { return x.v > y.v; }
    friend bool operator<=(const TapeVar& x, const TapeVar& y) { return x.v <= y.v; }
    friend bool operator>=(const TapeVar& x, const TapeVar& y) { return x.v >= y.v; }
};

inline TapeVar log(const TapeVar& x) {
    const double inv = 1.0 / x.v;
    return TapeVar::unary(x, std::log(x.v), inv, -inv * inv);
}

// Inverse logit 1 / (1 + exp(-x)) as one node.
inline TapeVar invLogit(const TapeVar& x) {
    const double r = 1.0 / (1.0 + std::exp(-x.v));
    const double d = r * (1.0 - r);
    return TapeVar::unary(x, r, d, d * (1.0 - 2.0 * r));
}
inline double invLogit(double x) { return 1.0 / (1.0 + std::exp(-x)); }

inline double valueOf(double x) { return x; }
inline double valueOf(const TapeVar& x) { return x.v; }

}  // namespace kv::fit
