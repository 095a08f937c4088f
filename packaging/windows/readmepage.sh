#!/bin/sh
# Writes the README as a page that any browser shows, tables and all.
#   readmepage.sh CMARK-GFM README.md README.html
set -eu
{
    printf '<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>Noxel Zenitor</title></head><body>\n'
    "$1" --extension table --extension autolink "$2"
    printf '</body></html>\n'
} >"$3"
