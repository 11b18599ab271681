"""The text table of Fit.summary(): the model, the coefficients, the statistics and the fit
measures, the notes and the warnings, in the manner of a regression summary."""

import math

_WIDTH = 78


def _number(v):
    if isinstance(v, int):
        return str(v)
    if math.isnan(v):
        return "nan"
    return f"{v:.5g}" if abs(v) < 1e-4 and v != 0 else f"{v:.6g}"


def _pairs(rows):
    """Two columns of "label: value" rows side by side."""
    half = (len(rows) + 1) // 2
    left, right = rows[:half], rows[half:]
    lines = []
    for n, (label, value) in enumerate(left):
        line = f"{label + ':':<22}{value:>16}"
        if n < len(right):
            line += f"   {right[n][0] + ':':<22}{right[n][1]:>15}"
        lines.append(line)
    return lines


def summary_text(fit):
    model = fit.model
    title = "Reduvav fit: " + ("refined least squares" if fit.refined else "grid search")
    head = [
        ("Series", "-" if fit.name is None else str(fit.name)),
        ("Resolution", fit.resolution),
        ("Period", f"{fit.period[0]}-{fit.period[1]}"),
        ("Points", str(fit.points)),
        ("Missing (NaN)", str(fit.missing)),
        ("Components", str(model.components)),
        ("Power", str(model.power)),
        ("Periods (years)", ", ".join(f"{p:g}" for p in model.periods) or "none"),
        ("Harmonics", str(model.harmonics if model.periods and fit.resolution != "annual" else 0)),
        ("Sum of squares", _number(fit.ssq)),
    ]
    if fit.refined:
        head += [("Parameters", str(fit.fit["parameters"])), ("Df residuals", str(fit.df_resid))]
    lines = [title.center(_WIDTH), "=" * _WIDTH] + _pairs(head) + ["=" * _WIDTH]

    params = fit.params
    if fit.refined:
        bse, tvalues, interval = fit.bse, fit.tvalues, fit.conf_int()
        lines.append(f"{'':<16}{'coef':>12} {'std err':>11} {'t':>9} {'[0.025':>13} {'0.975]':>13}")
    else:
        lines.append(f"{'':<16}{'coef':>12}")
    lines.append("-" * _WIDTH)
    for key, value in params.items():
        label = f"{key[1]} [{key[0]}]"
        line = f"{label:<16}{_number(value):>12}"
        if fit.refined:
            line += (f" {_number(bse[key]):>11} {_number(tvalues[key]):>9}"
                     f" {_number(interval.loc[key, 'lower']):>13} {_number(interval.loc[key, 'upper']):>13}")
        lines.append(line)
    lines.append("=" * _WIDTH)

    measures = [(name, _number(v)) for name, v in fit.statistics.items()]
    if fit.refined:
        measures += [(name, _number(v)) for name, v in fit.fit.items() if name not in ("points", "parameters")]
    lines += _pairs(measures)
    lines.append("=" * _WIDTH)
    notes = list(fit.notes or []) + [f"Warning: {w}" for w in fit.warnings]
    if not fit.refined:
        notes.append("Standard errors and intervals need the refined fit (refine=True).")
    if notes:
        lines.append("Notes:")
        lines += [f"[{n}] {text}" for n, text in enumerate(notes, start=1)]
    return "\n".join(lines)
