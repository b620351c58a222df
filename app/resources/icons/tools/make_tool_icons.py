#!/usr/bin/python3
# Writes the tool palettes' icons (run once; the SVG files are checked in):
# one face a tool, drawn on a 26 x 26 grid in black on a clear ground, so
# that they read at 100 % and 200 % (the palette inverts a chosen cell).
import os

S = 'fill="none" stroke="#000" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"'
F = 'fill="#000" stroke="none"'
THIN = 'fill="none" stroke="#000" stroke-width="1.1" stroke-linecap="round" stroke-linejoin="round"'

def point(x, y, kind):
    if kind == 'curve':
        return f'<circle cx="{x}" cy="{y}" r="2.6" fill="#fff" stroke="#000" stroke-width="1.4"/>'
    if kind == 'corner':
        return f'<rect x="{x-2.5}" y="{y-2.5}" width="5" height="5" fill="#fff" stroke="#000" stroke-width="1.4"/>'
    return f'<path d="M{x} {y-3} L{x+3} {y+2.2} L{x-3} {y+2.2} Z" fill="#fff" stroke="#000" stroke-width="1.4"/>'

hand = (f'<path d="M8 14 V7.5 a1.4 1.4 0 0 1 2.8 0 V13 M10.8 12 V5.5 a1.4 1.4 0 0 1 2.8 0 V12 '
        f'M13.6 12 V6.5 a1.4 1.4 0 0 1 2.8 0 V13 M16.4 13 V9 a1.4 1.4 0 0 1 2.8 0 V16 '
        f'c0 4 -2.5 6.5 -6 6.5 h-1.5 c-2.5 0 -3.6 -1.4 -4.8 -3.4 L4.6 15 a1.5 1.5 0 0 1 2.6 -1.5 L8 15" {S}/>')
ruler = (f'<path d="M3 17 L17 3 L23 9 L9 23 Z" {S}/>'
         f'<path d="M7 13 L9 15 M10 10 L11.5 11.5 M13 7 L15 9 M16 4 L17.5 5.5" {THIN}/>')
glass = (f'<circle cx="10.5" cy="10.5" r="6.5" {S}/><path d="M15.2 15.2 L22 22" fill="none" stroke="#000" '
         f'stroke-width="3" stroke-linecap="round"/><path d="M7.5 10.5 H13.5 M10.5 7.5 V13.5" {S}/>')

icons = {
    100: f'<path d="M7 3 V20.5 L11.2 16.6 L14.2 23 L17 21.7 L14 15.4 H19.6 Z" {F}/>',  # selection: arrow
    101: hand,
    103: f'<rect x="4" y="6" width="18" height="14" {S}/>',
    139: f'<path d="M13 3.5 L15.4 10.1 L22.4 10.1 L16.8 14.4 L18.8 21.4 L13 17.3 L7.2 21.4 L9.2 14.4 L3.6 10.1 L10.6 10.1 Z" {S}/>',
    104: f'<ellipse cx="13" cy="13" rx="9.5" ry="7" {S}/>',
    105: f'<path d="M5 21 L21 5" {S}/>' + point(5, 21, 'corner') + point(21, 5, 'corner'),
    106: f'<path d="M3 17 C6 9 9 9 11 14 S16 20 18 12 S21 6 23 8" fill="none" stroke="#000" stroke-width="3" stroke-linecap="round"/>',
    107: (f'<path d="M13 3 L19 12 L16 21 H10 L7 12 Z" {S}/><path d="M13 3 V12.5" {THIN}/>'
          f'<circle cx="13" cy="13.5" r="1.6" {F}/><path d="M9.5 23 H16.5" {S}/>'),
    108: (f'<path d="M3 20 C8 10 18 10 23 20" {THIN}/><path d="M5 22 L17 6 L21 4 L20 8 L8 23 Z" {F}/>'),
    109: f'<path d="M3 20 C7 6 19 6 23 20" {S}/>' + point(13, 9.5, 'curve'),
    110: f'<path d="M3 21 L13 6 L23 21" {S}/>' + point(13, 6, 'corner'),
    111: f'<path d="M3 12 H13 C18 12 22 16 23 22" {S}/>' + point(13, 12, 'tangent'),
    112: (f'<path d="M20.5 9 A8.5 8.5 0 1 0 21.5 15" {S}/><path d="M21.5 3.5 V9.5 H15.5" {S}/>'),
    113: (f'<path d="M11 5 V21 L3 21 Z" {F}/><path d="M15 5 V21 L23 21 Z" {S}/>'
          f'<path d="M13 2 V24" fill="none" stroke="#000" stroke-width="1" stroke-dasharray="2 1.5"/>'),
    114: (f'<rect x="3" y="11" width="8" height="8" {S}/><rect x="3" y="3" width="20" height="20" {THIN} stroke-dasharray="2.5 2"/>'
          f'<path d="M12 10 L20 6 M15 6 H20 V11" {S}/>'),
    115: f'<path d="M8 6 H23 L18 20 H3 Z" {S}/><path d="M3 20 V6" fill="none" stroke="#000" stroke-width="1" stroke-dasharray="2 1.5"/>',
    116: ruler,
    117: glass,
    140: f'<path d="M8 6 H18 L23 20 H3 Z" {S}/><path d="M13 6 V20" {THIN}/>',
    141: f'<path d="M4 20 A11 11 0 0 1 22 20" {S}/>' + point(4, 20, 'corner') + point(22, 20, 'corner'),
    137: f'<path d="M3 20 C8 6 14 4 23 6 C15 7 10 11 5 21 Z" {F}/>',
    138: (f'<path d="M3 19 C7 9 10 7 13 12 S18 17 23 6" fill="none" stroke="#000" stroke-width="1.2"/>'
          f'<path d="M6 13 L9 10 L19 18 L16 21 Z" {F}/>'),
    142: f'<path d="M4 6 A11 11 0 0 0 22 6" {S}/>' + point(4, 6, 'corner') + point(22, 6, 'corner'),
    143: f'<path d="M4 6 Q13 20 22 6" {S}/>' + point(4, 6, 'corner') + point(22, 6, 'corner'),
    144: f'<path d="M4 20 Q13 6 22 20" {S}/>' + point(4, 20, 'corner') + point(22, 20, 'corner'),
    145: f'<path d="M8 20 A8 8 0 1 1 18 20" {S}/>' + point(8, 20, 'corner') + point(18, 20, 'corner'),
    146: f'<path d="M8 6 A8 8 0 1 0 18 6" {S}/>' + point(8, 6, 'corner') + point(18, 6, 'corner'),
    # The bitmap palette: pixels.
    128: ''.join(f'<rect x="{4 + 3 * i}" y="{19 - 3 * i}" width="3" height="3" {F}/>' for i in range(6)),
    136: hand,
    129: (f'<path d="M5 21 L7 15 L18 4 L22 8 L11 19 Z" {S}/><path d="M5 21 L7 15 L11 19 Z" {F}/>'
          f'<path d="M15.5 6.5 L19.5 10.5" {THIN}/>'),
    130: (f'<path d="M4 17 L13 8 L20 15 L15 20 H8 Z" {S}/><path d="M13 8 L17 4 L24 11 L20 15 Z" {F}/>'
          f'<path d="M8 20 H22" {THIN}/>'),
    131: f'<rect x="4" y="5" width="18" height="16" fill="none" stroke="#000" stroke-width="1.6" stroke-dasharray="3 2.2"/>',
    133: (f'<path d="M13 3 V23 M3 13 H23" {S}/><path d="M10 6 L13 3 L16 6 M10 20 L13 23 L16 20 M6 10 L3 13 L6 16 M20 10 L23 13 L20 16" {S}/>'),
    134: ruler,
    135: glass,
}

here = os.path.dirname(os.path.abspath(__file__))
for tool, body in sorted(icons.items()):
    with open(os.path.join(here, f'tool_{tool}.svg'), 'w') as out:
        out.write('<svg xmlns="http://www.w3.org/2000/svg" width="26" height="26" viewBox="0 0 26 26">'
                  + body + '</svg>\n')
