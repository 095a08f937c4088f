#!/usr/bin/python3
"""The script an observer writes instead of noxel-zenitor-plot: pandas reads
the log, matplotlib draws mpsas and CSF over time into a 1200x600 PNG.
noxel-plot-bench measures it beside the plot on the same log.

usage: pandasplot.py LOG.csv OUT.png"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402

log = pd.read_csv(sys.argv[1], skipinitialspace=True, parse_dates=["Date Time"])
figure, axes = plt.subplots(figsize=(12, 6), dpi=100)
axes.plot(log["Date Time"], log["mpsas"], color="blue", linewidth=1, label="mpsas")
axes.plot(log["Date Time"], log["CSF"], color="red", linewidth=1, label="CSF")
axes.legend()
figure.savefig(sys.argv[2])
