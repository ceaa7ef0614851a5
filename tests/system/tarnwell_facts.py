"""What the program and its tests share, read from the same files the build
turns into C++ (resources/facts/*.json): the event log's texts, the window's
layout, the sample rates offered and the settings panel's slider ranges.
"""

import json
import os

FACTS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "facts")


def _load(name):
    with open(os.path.join(FACTS_DIR, name), encoding="utf-8") as f:
        return {key: value for key, value in json.load(f).items() if not key.startswith("_")}


LOG_TEXT = _load("log_text.json")
LAYOUT = _load("layout.json")
SAMPLE_RATES = _load("sample_rates.json")["sampleRates"]
# Each slider's [minimum, maximum, step].
SETTINGS_PANEL = _load("settings_panel.json")


def log_text(name, **fields):
    """A log line with its fields filled in, as LogText writes it."""
    return LOG_TEXT[name].format(**fields)


def log_text_before_fields(name):
    """The start of a log text up to its first field ("  Sweep:    " of "  Sweep:    {path}")."""
    return LOG_TEXT[name].split("{", 1)[0]


#==============================================================================
# The window's frame, measured from the client area's edges.
def log_top_from_bottom():
    """How far above the client area's bottom the log begins."""
    return LAYOUT["margin"] + LAYOUT["bottomGap"] + LAYOUT["validationHeight"] + LAYOUT["logHeight"]


def buttons_top_from_bottom():
    """How far above the client area's bottom the button row begins."""
    return log_top_from_bottom() + LAYOUT["logGap"] + LAYOUT["buttonRowHeight"]


def button_left(name, client_width):
    """The left edge of a button of the row, in client coordinates."""
    margin, gap = LAYOUT["margin"], LAYOUT["buttonGap"]
    wide, narrow = LAYOUT["wideButtonWidth"], LAYOUT["narrowButtonWidth"]
    return {"Generate": margin,
            "Export WAVs": margin + wide + gap,
            "Measure": margin + 2 * (wide + gap),
            "Play": client_width - margin - narrow - gap - narrow,
            "Stop": client_width - margin - narrow}[name]


def button_width(name):
    if name == "Measure":
        return LAYOUT["measureButtonWidth"]
    return LAYOUT["wideButtonWidth"] if name in ("Generate", "Export WAVs") else LAYOUT["narrowButtonWidth"]


def validation_top_from_bottom():
    """How far above the client area's bottom the validation line begins."""
    return LAYOUT["margin"] + LAYOUT["bottomGap"] + LAYOUT["validationHeight"]


def output_name_centre(client_width):
    """The middle of the Output Name field, in client coordinates: the first
    column of the settings grid's last row, below five rows and their headings."""
    L = LAYOUT
    column = (client_width - 2 * L["margin"]) // 3
    label = min(L["maximumLabelWidth"], (column - L["columnInset"]) // 3)
    control = max(L["minimumControlWidth"], column - L["columnInset"] - label)
    rows_above, headings = 5, 5
    top = (L["margin"] + L["titleHeight"] + L["titleHeight"] - L["gridRaise"]
           + headings * L["headingAdvance"] + rows_above * (L["rowHeight"] + L["rowGap"]))
    return L["margin"] + L["gridIndent"] + label + control // 2, top + L["rowHeight"] // 2
