#pragma once
// Reverse-mode automatic differentiation on a recorded tape, with second derivatives.
//
// A function written for a generic scalar type is evaluated once with TapeVar: every operation
// on a variable appends a node holding its (at most two) operands and its first and second local
// partial derivatives. A reverse sweep then gives the gradient; a forward sweep of a tangent
// direction followed by a reverse sweep of second-order adjoints gives the Hessian times that
// direction (forward over reverse). The cost of each is a small multiple of one evaluation.
//
// Each node also keeps its operation, its value and the value of a constant operand, so that the
// tape can be replayed at new values of the independent variables without running the function
// again: the same operations in the same order give the same values to the last bit. A function
// whose course depends on values (a test whether a probability is positive) records the outcome
// of each test on a variable (guard()); a replay where any test would come out otherwise fails,
// and the function must be recorded anew.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::fit {

class Tape {
public:
    struct Node {
        int a = -1, b = -1;  // operands (-1: none)
        double da = 0, db = 0;             // d node / d a, d node / d b
        double daa = 0, dab = 0, dbb = 0;  // second partials
    };
    // Complement: 1 - invlogit(eta) of a node invlogit(eta), its value computed as invlogit(-eta).
    enum class Op : std::uint8_t { Variable, Add, Sub, Mul, Div, Neg, Log, InvLogit, Complement };

    void clear() {
        nodes_.clear();
        ops_.clear();
        values_.clear();
        constants_.clear();
        guards_.clear();
    }
    void reserve(size_t n) {
        nodes_.reserve(n);
        ops_.reserve(n);
        values_.reserve(n);
        constants_.reserve(n);
    }
    size_t size() const { return nodes_.size(); }

    // A new independent variable; its index is its node.
    int variable(double value) { return push({}, Op::Variable, value, 0.0); }
    // constant: the value of the operand that is not a node (unused when both are).
    int push(const Node& n, Op op, double value, double constant) {
        nodes_.push_back(n);
        ops_.push_back(op);
        values_.push_back(value);
        constants_.push_back(constant);
        return static_cast<int>(nodes_.size()) - 1;
    }
    double value(int i) const { return values_[static_cast<size_t>(i)]; }

    // Records that the recorded function went on because node i was positive (or was not).
    void guard(int i, bool positive) { guards_.push_back({i, positive}); }

    // Sets the first `count` nodes (independent variables) to x and recomputes every other
    // node's value and partials. False when a guarded test comes out otherwise than when
    // recorded: the tape no longer describes the function at x.
    bool replay(const double* x, size_t count) {
        std::copy_n(x, count, values_.begin());
        const size_t n = nodes_.size();
        double* v = values_.data();
        for (size_t i = count; i < n; ++i) {
            Node& nd = nodes_[i];
            const double c = constants_[i];
            const double p = nd.a >= 0 ? v[nd.a] : c;
            const double q = nd.b >= 0 ? v[nd.b] : c;
            switch (ops_[i]) {
                case Op::Variable: break;
                case Op::Add: v[i] = p + q; break;
                case Op::Sub: v[i] = p - q; break;
                case Op::Mul:
                    v[i] = p * q;
                    if (nd.a >= 0) nd.da = q;
                    if (nd.b >= 0) nd.db = p;
                    break;
                case Op::Div: {
                    const double inv = 1.0 / q;
                    const double r = p * inv;
                    v[i] = r;
                    if (nd.a >= 0) nd.da = inv;
                    if (nd.b >= 0) {
                        nd.db = -r * inv;
                        nd.dbb = 2 * r * inv * inv;
                    }
                    if (nd.a >= 0 && nd.b >= 0) nd.dab = -inv * inv;
                    break;
                }
                case Op::Neg: v[i] = -p; break;
                case Op::Log: {
                    const double inv = 1.0 / p;
                    v[i] = std::log(p);
                    nd.da = inv;
                    nd.daa = -inv * inv;
                    break;
                }
                case Op::InvLogit: {
                    const double r = 1.0 / (1.0 + std::exp(-p));
                    const double d = r * (1.0 - r);
                    v[i] = r;
                    nd.da = d;
                    nd.daa = d * (1.0 - 2.0 * r);
                    break;
                }
                case Op::Complement: {
                    const double eta = v[nodes_[static_cast<size_t>(nd.a)].a];
                    v[i] = 1.0 / (1.0 + std::exp(-(-eta)));
                    break;
                }
            }
        }
        for (const Guard& g : guards_)
            if ((v[g.node] > 0) != g.positive) return false;
        return true;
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
    struct Guard {
        int node;
        bool positive;
    };
    std::vector<Node> nodes_;
    std::vector<Op> ops_;
    std::vector<double> values_;
    std::vector<double> constants_;
    std::vector<Guard> guards_;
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
    static TapeVar binary(Tape::Op op, const TapeVar& x, const TapeVar& y, double r, double dx, double dy, double dxx,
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
        return TapeVar(r, tape->push(n, op, r, x.t ? y.v : x.v), tape);
    }
    static TapeVar unary(Tape::Op op, const TapeVar& x, double r, double d, double dd) {
        if (!x.t) return TapeVar(r);
        Tape::Node n;
        n.a = x.i;
        n.da = d;
        n.daa = dd;
        return TapeVar(r, x.t->push(n, op, r, 0.0), x.t);
    }

    friend TapeVar operator+(const TapeVar& x, const TapeVar& y) {
        if (!y.t && y.v == 0) return x;
        if (!x.t && x.v == 0) return y;
        return binary(Tape::Op::Add, x, y, x.v + y.v, 1, 1, 0, 0, 0);
    }
    friend TapeVar operator-(const TapeVar& x, const TapeVar& y) {
        if (!y.t && y.v == 0) return x;
        return binary(Tape::Op::Sub, x, y, x.v - y.v, 1, -1, 0, 0, 0);
    }
    friend TapeVar operator-(const TapeVar& x) { return unary(Tape::Op::Neg, x, -x.v, -1, 0); }
    friend TapeVar operator*(const TapeVar& x, const TapeVar& y) {
        // A product with a constant 0 is a constant 0: index-0 entries stay off the tape.
        if ((!x.t && x.v == 0) || (!y.t && y.v == 0)) return TapeVar(0.0);
        if (!y.t && y.v == 1) return x;
        if (!x.t && x.v == 1) return y;
        return binary(Tape::Op::Mul, x, y, x.v * y.v, y.v, x.v, 0, 1, 0);
    }
    friend TapeVar operator/(const TapeVar& x, const TapeVar& y) {
        const double inv = 1.0 / y.v;
        const double r = x.v * inv;
        return binary(Tape::Op::Div, x, y, r, inv, -r * inv, 0, -inv * inv, 2 * r * inv * inv);
    }
    friend bool operator<(const TapeVar& x, const TapeVar& y) { return x.v < y.v; }
    friend bool operator>(const TapeVar& x, const TapeVar& y) { return x.v > y.v; }
    friend bool operator<=(const TapeVar& x, const TapeVar& y) { return x.v <= y.v; }
    friend bool operator>=(const TapeVar& x, const TapeVar& y) { return x.v >= y.v; }
};

inline TapeVar log(const TapeVar& x) {
    const double inv = 1.0 / x.v;
    return TapeVar::unary(Tape::Op::Log, x, std::log(x.v), inv, -inv * inv);
}

// Inverse logit 1 / (1 + exp(-x)) as one node.
inline TapeVar invLogit(const TapeVar& x) {
    const double r = 1.0 / (1.0 + std::exp(-x.v));
    const double d = r * (1.0 - r);
    return TapeVar::unary(Tape::Op::InvLogit, x, r, d, d * (1.0 - 2.0 * r));
}
inline double invLogit(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// 1 - theta for theta = invLogit(eta): linear in theta, its value invLogit(-eta) without
// cancellation.
inline TapeVar complementOf(const TapeVar& theta, const TapeVar& eta) {
    return TapeVar::unary(Tape::Op::Complement, theta, invLogit(-eta.v), -1.0, 0.0);
}

// Whether x > 0; on a variable, the outcome is kept on the tape for its replays.
inline bool positive(const TapeVar& x) {
    const bool p = x.v > 0;
    if (x.t) x.t->guard(x.i, p);
    return p;
}
inline bool positive(double x) { return x > 0; }

inline double valueOf(double x) { return x; }
inline double valueOf(const TapeVar& x) { return x.v; }

}  // namespace kv::fit
