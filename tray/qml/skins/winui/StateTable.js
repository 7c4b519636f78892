.pragma library

// The fill, stroke and ink of a button or a tile in each state. Fills and inks name colour roles
// of the skin; "accent90" and "accent80" are the accent with that alpha, drawn over what lies
// behind. A stroke is "elevation" (the face's lit gradient), "flat" (its one-colour hairline) or
// "none". `quiet` is the ink of a tile's drawings that stand for text; buttons have none.
const table = {
    standard: {
        rest:     { fill: "fill",         stroke: "elevation", ink: "text",          quiet: "textSecondary" },
        hover:    { fill: "fillHover",    stroke: "elevation", ink: "text",          quiet: "textSecondary" },
        pressed:  { fill: "fillPressed",  stroke: "flat",      ink: "textSecondary", quiet: "textSecondary" },
        disabled: { fill: "fillDisabled", stroke: "flat",      ink: "textDisabled",  quiet: "textDisabled" }
    },
    accent: {
        rest:     { fill: "accent",         stroke: "elevation", ink: "textOnAccent",
                    quiet: "textOnAccentSecondary" },
        hover:    { fill: "accent90",       stroke: "elevation", ink: "textOnAccent",
                    quiet: "textOnAccentSecondary" },
        pressed:  { fill: "accent80",       stroke: "none",      ink: "textOnAccentSecondary",
                    quiet: "textOnAccentSecondary" },
        disabled: { fill: "accentDisabled", stroke: "none",      ink: "textOnAccentDisabled",
                    quiet: "textOnAccentDisabled" }
    },
    subtle: {
        rest:     { fill: "transparent",   stroke: "none", ink: "text",          quiet: "textSecondary" },
        hover:    { fill: "subtleHover",   stroke: "none", ink: "text",          quiet: "textSecondary" },
        pressed:  { fill: "subtlePressed", stroke: "none", ink: "textSecondary", quiet: "textSecondary" },
        disabled: { fill: "transparent",   stroke: "none", ink: "textDisabled",  quiet: "textDisabled" }
    }
}

const accentAlpha = { accent90: 0.9, accent80: 0.8 }

function colour(colours, role) {
    if (role === "transparent")
        return "transparent"
    const alpha = accentAlpha[role]
    if (alpha !== undefined) {
        const accent = colours.accent
        return Qt.rgba(accent.r, accent.g, accent.b, alpha)
    }
    return colours[role]
}

// The resolved colours of `style` ("standard", "accent" or "subtle") in the state that the
// control's flags make, with the row's stroke.
function look(colours, style, enabled, down, hovered) {
    const state = !enabled ? "disabled" : down ? "pressed" : hovered ? "hover" : "rest"
    const row = table[style][state]
    return {
        fill: colour(colours, row.fill),
        ink: colour(colours, row.ink),
        quiet: colour(colours, row.quiet),
        stroked: row.stroke !== "none",
        elevated: row.stroke === "elevation"
    }
}
