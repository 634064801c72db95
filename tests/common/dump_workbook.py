# Reads a workbook back with openpyxl, a reader independent of the program's
# writer, and prints what the tests check as JSON.
import datetime, json, sys, zipfile
import xml.etree.ElementTree as ET
import openpyxl

path = sys.argv[1]
wb = openpyxl.load_workbook(path)
ws = wb.worksheets[int(sys.argv[2]) if len(sys.argv) > 2 else 0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None:
            continue
        v = c.value
        if isinstance(v, datetime.datetime):
            v = v.isoformat(timespec="seconds")
        cells[c.coordinate] = {"value": v, "format": c.number_format, "bold": bool(c.font.b),
                               "font": c.font.name, "size": float(c.font.sz)}
        if c.fill is not None and c.fill.fill_type == "solid":
            cells[c.coordinate]["fill"] = str(c.fill.fgColor.rgb)
dim = ws.column_dimensions["D"]
ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
with zipfile.ZipFile(path) as z:
    styles = ET.fromstring(z.read("xl/styles.xml"))
font0 = styles.find("m:fonts", ns)[0]
print(json.dumps({
    "sheets": wb.sheetnames,
    "frozen": ws.freeze_panes,
    "cells": cells,
    "widthD": dim.width,
    "customWidthD": bool(dim.customWidth),
    "defaultFont": font0.find("m:name", ns).get("val"),
    "defaultSize": float(font0.find("m:sz", ns).get("val")),
}))
