"""Cross-check of the refined fit with scipy.optimize.least_squares.

Runs the exporter, fits every exported problem again with scipy from the same
start (the model written out from its definition), and compares the values
(8 significant digits) and the standard errors s^2 (J^T J)^-1 (3 digits).

    check_refine.py EXPORTER
"""
import math
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import least_squares


def read_cases(path):
    cases, cur = [], None
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "case":
                cur = {"name": parts[1]}
            elif parts[0] == "end":
                cases.append(cur)
            else:
                cur[parts[0]] = np.array([float(v) for v in parts[1:]])
    return cases


def model(c, theta):
    return np.real(model_complex(c, theta.astype(complex)))


def digits(a, b):
    if a == b:
        return 15.0
    return -math.log10(abs(a - b) / abs(b))


def check(c):
    theta0 = np.concatenate([c["start"], c["startConsts"]])
    lo = np.concatenate([c["lo"], np.full(len(c["startConsts"]), -np.inf)])
    hi = np.concatenate([c["hi"], np.full(len(c["startConsts"]), np.inf)])
    res = least_squares(lambda th: model(c, th) - c["y"], theta0, jac=lambda th: jacobian(c, th),
                        bounds=(lo, hi), method="trf", x_scale="jac", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                        max_nfev=10000)
    # least_squares stops on its tolerances a few digits short of what the
    # comparison needs: Gauss-Newton steps by numpy's lstsq finish the job
    # (the optima are inside the ranges; this close to them the sum of
    # squares changes only in its last bits, so the steps are not tested
    # against it).
    x = res.x
    for _ in range(5):
        x = x + np.linalg.lstsq(jacobian(c, x), -(model(c, x) - c["y"]), rcond=None)[0]
    res.x = x
    n, p = len(c["t"]), len(theta0)
    # The Jacobian by central differences is too coarse for 3 digits of the
    # errors of an ill-conditioned fit: the exact one, from the definition.
    J = jacobian(c, res.x)
    _, s, vt = np.linalg.svd(J, full_matrices=False)
    cov = (vt.T / s ** 2) @ vt * (np.sum((model(c, res.x) - c["y"]) ** 2) / (n - p))
    se = np.sqrt(np.diag(cov))
    ours = np.concatenate([c["coefs"], c["consts"]])
    our_se = np.concatenate([c["coefErr"], c["constErr"]])
    failures = []
    if c["refined"][0] != 1:
        failures.append("not refined")
    for m in range(p):
        dv, ds = digits(ours[m], res.x[m]), digits(our_se[m], se[m])
        print(f"{c['name']} parameter {m}: value {ours[m]:.12g} vs {res.x[m]:.12g} ({dv:.1f} digits), "
              f"error {our_se[m]:.6g} vs {se[m]:.6g} ({ds:.1f} digits)")
        if not dv >= 8:
            failures.append(f"value of parameter {m}: {dv:.1f} digits")
        if not ds >= 3:
            failures.append(f"error of parameter {m}: {ds:.1f} digits")
    return failures


def jacobian(c, theta):
    # Complex steps: derivatives exact to rounding for a real-analytic model.
    h = 1e-30
    cols = []
    for q in range(len(theta)):
        th = theta.astype(complex)
        th[q] += 1j * h
        cols.append(np.imag(model_complex(c, th)) / h)
    return np.array(cols).T


def model_complex(c, theta):
    """The model from its definition, for real or complex parameters."""
    nexp, npow, nhc, nharm = (int(v) for v in c["shape"])
    t = c["t"].astype(complex)
    ncoef = nexp * (npow + 1)
    a, lin = theta[:ncoef], theta[ncoef:]
    fit = np.zeros_like(t, dtype=complex)
    for i in range(nexp):
        ai = a[i * (npow + 1):(i + 1) * (npow + 1)]
        lam = sum(ai[p] * t ** p for p in range(npow + 1))
        env = np.exp(-(lam * t))
        bracket = lin[i] * np.ones_like(t)
        for j in range(nhc):
            for k in range(nharm):
                m = nexp + ((i * nhc + j) * nharm + k) * 2
                w = (k + 1) * c["omega"][j]
                bracket += lin[m] * np.cos(w * t) + lin[m + 1] * np.sin(w * t)
        fit += env * bracket
    return fit


def main():
    with tempfile.TemporaryDirectory() as d:
        path = d + "/problems.txt"
        subprocess.run([sys.argv[1], path], check=True)
        cases = read_cases(path)
    if not cases:
        print("no cases exported")
        return 1
    failures = []
    for c in cases:
        failures += [c["name"] + ": " + f for f in check(c)]
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
