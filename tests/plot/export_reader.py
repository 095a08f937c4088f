# Reads noxel-zenitor-plot's --export=csv table with pandas, as an analyst
# would, and prints what it found as JSON for tst_export.
import json
import sys

import pandas as pd

table = pd.read_csv(sys.argv[1])
utc = pd.to_datetime(table["utc"], utc=True, format="%Y-%m-%dT%H:%M:%SZ")
local = pd.to_datetime(table["local"], utc=True, format="%Y-%m-%dT%H:%M:%S%z")
print(json.dumps({
    "columns": list(table.columns),
    "rows": len(table),
    "utc_increasing": bool(utc.is_monotonic_increasing and utc.is_unique),
    "local_is_utc": bool((local == utc).all()),
    "offsets": sorted(set(s[-6:] for s in table["local"])),
    "mpsas_dtype": str(table["mpsas"].dtype),
    "csf_dtype": str(table["csf"].dtype),
    "mpsas_first": float(table["mpsas"].iloc[0]),
    "mpsas_mean": float(table["mpsas"].mean()),
    "sun_range": [float(table["sun_altitude_geometric"].min()), float(table["sun_altitude_geometric"].max())],
    "moon_lit_range": [float(table["moon_lit"].min()), float(table["moon_lit"].max())],
    "sky": sorted(set(table["sky"].dropna())),
}))
