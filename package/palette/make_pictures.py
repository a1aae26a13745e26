#!/usr/bin/env python3
"""Draws the two 24 x 24 palette pictures as XPM files (which are also C source).

Run from this folder: python3 make_pictures.py. The output is committed; rerun after a change.
"""

W = H = 24
COLOURS = {
    ".": "None",      # transparent
    "k": "#000000",   # outline
    "w": "#FFFFFF",   # paper
    "b": "#1F5FBF",   # blue
    "g": "#2F9F4F",   # green
    "y": "#F0C040",   # box
    "o": "#A06010",   # box shade
}


def blank():
    return [["." for _ in range(W)] for _ in range(H)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = c


def frame(img, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        img[y0][x] = img[y1][x] = c
    for y in range(y0, y1 + 1):
        img[y][x0] = img[y][x1] = c


def wsdl_reader():
    # A sheet of paper with a small tree of services, ports and operations.
    img = blank()
    rect(img, 4, 1, 19, 22, "w")
    frame(img, 4, 1, 19, 22, "k")
    for y, x0, x1 in ((5, 7, 16), (9, 9, 16), (13, 11, 16), (17, 11, 16)):
        rect(img, x0, y, x1, y + 1, "b" if x0 == 7 else "g")
    for y in range(7, 18):
        img[y][8] = "k"
    for y in range(11, 18):
        img[y][10] = "k"
    return img


def installer():
    # A box with an arrow pointing down into it.
    img = blank()
    rect(img, 3, 12, 20, 22, "y")
    rect(img, 3, 12, 20, 13, "o")
    frame(img, 3, 12, 20, 22, "k")
    rect(img, 10, 1, 13, 8, "g")
    for i, y in enumerate(range(8, 13)):
        rect(img, 7 + i, y, 16 - i, y, "g")
    return img


def write(name, img):
    used = sorted({c for row in img for c in row})
    lines = [f"{W} {H} {len(used)} 1"] + [f"{c} c {COLOURS[c]}" for c in used]
    lines += ["".join(row) for row in img]
    body = ",\n".join(f'"{line}"' for line in lines)
    with open(f"{name}.xpm", "w") as f:
        f.write(f"/* XPM */\nstatic const char* {name}_xpm[] = {{\n{body}}};\n")


if __name__ == "__main__":
    write("TWSDLREADER", wsdl_reader())
    write("TSOAPSDKINSTALLER", installer())
