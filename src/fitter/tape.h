#pragma once
// Reverse-mode automatic differentiation on a recorded tape, with second derivatives.
//
// A function written for a generic scalar type is evaluated once with TapeVar: every operation
// on a variable appends a node holding its (at most two) operands and its first and second local
// partial derivatives. A reverse sweep then gives the gradient; a forward sweep of a tangent
// direction followed by a reverse sweep of second-order adjoints gives the Hessian times that
// direction (forward over reverse). The cost of each is a small multiple of one evaluation.
#include <cmath>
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

    // Adjoints of every node for output node `out`: d out / d node.
    std::vector<double> adjoints(int out) const {
        std::vector<double> adj(nodes_.size(), 0.0);
        adj[static_cast<size_t>(out)] = 1.0;
        for (int i = out; i >= 0; --i) {
            const Node& n = nodes_[static_cast<size_t>(i)];
            const double w = adj[static_cast<size_t>(i)];
            if (w == 0) continue;
            if (n.a >= 0) adj[static_cast<size_t>(n.a)] += n.da * w;
            if (n.b >= 0) adj[static_cast<size_t>(n.b)] += n.db * w;
        }
        return adj;
    }

    // Hessian of output `out` times a direction: `seed` gives the tangents of the independent
    // variables (indexed by node; other nodes 0), `adj` the adjoints from adjoints(out). The
    // result holds, at each independent variable's node, the component of H * direction.
    // `dot` and `adjDot` are work space, resized here.
    void hessianTimes(int out, const std::vector<double>& adj, const std::vector<double>& seed,
                      std::vector<double>& dot, std::vector<double>& adjDot) const {
        const size_t n = static_cast<size_t>(out) + 1;
        dot.assign(n, 0.0);
        adjDot.assign(n, 0.0);
        for (size_t i = 0; i < n; ++i) {
            const Node& nd = nodes_[i];
            if (nd.a < 0 && nd.b < 0) {
                dot[i] = i < seed.size() ? seed[i] : 0.0;
                continue;
            }
            double t = 0;
            if (nd.a >= 0) t += nd.da * dot[static_cast<size_t>(nd.a)];
            if (nd.b >= 0) t += nd.db * dot[static_cast<size_t>(nd.b)];
            dot[i] = t;
        }
        for (size_t k = n; k-- > 0;) {
            const Node& nd = nodes_[k];
            const double w = adj[k];
            const double wd = adjDot[k];
            if (nd.a >= 0) {
                const double ta = dot[static_cast<size_t>(nd.a)];
                const double tb = nd.b >= 0 ? dot[static_cast<size_t>(nd.b)] : 0.0;
                adjDot[static_cast<size_t>(nd.a)] += nd.da * wd + w * (nd.daa * ta + nd.dab * tb);
                if (nd.b >= 0) adjDot[static_cast<size_t>(nd.b)] += nd.db * wd + w * (nd.dab * ta + nd.dbb * tb);
            } else if (nd.b >= 0) {
                adjDot[static_cast<size_t>(nd.b)] += nd.db * wd + w * nd.dbb * dot[static_cast<size_t>(nd.b)];
            }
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
