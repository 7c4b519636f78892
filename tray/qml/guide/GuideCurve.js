.pragma library

// The guide's arrow and the values its layers derive from the timeline. The arrow is one cubic
// from the base up to the tip; Qt 6.4's ShapePath cannot trim a path, so the drawn part is cut
// out of the cubic exactly, between two curve parameters.

const finLength = 5
const finAngle = 47 * Math.PI / 180

// The arrow's four points for an icon at x, in the guide window's coordinates.
function arrow(x) {
    return [
        { x: x - 50, y: 105 },  // base
        { x: x - 35, y: 55 },   // first control point
        { x: x, y: 65 },        // second control point
        { x: x, y: 5 }          // tip
    ]
}

function moved(points, dx, dy) {
    return points.map(p => ({ x: p.x + dx, y: p.y + dy }))
}

function mix(a, b, t) {
    return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t }
}

// De Casteljau's split at t: the control points of the part before t and of the part after it.
function split(p, t) {
    const ab = mix(p[0], p[1], t), bc = mix(p[1], p[2], t), cd = mix(p[2], p[3], t)
    const abc = mix(ab, bc, t), bcd = mix(bc, cd, t)
    const at = mix(abc, bcd, t)
    return { before: [p[0], ab, abc, at], after: [at, bcd, cd, p[3]] }
}

function pointAt(p, t) {
    return split(p, t).before[3]
}

// The part of the cubic between the parameters from and to, as a cubic of its own; null when
// nothing of it is left.
function trim(p, from, to) {
    const a = Math.max(0, Math.min(1, from)), b = Math.max(0, Math.min(1, to))
    if (b <= a)
        return null
    const head = split(p, b).before
    return split(head, a / b).after
}

// The unit direction of one fin: from the tip back toward the second control point, turned by
// 47 degrees one way (side 1) or the other (side -1).
function finDirection(p, side) {
    const dx = p[2].x - p[3].x, dy = p[2].y - p[3].y
    const back = Math.atan2(dy, dx) + side * finAngle
    return { x: Math.cos(back), y: Math.sin(back) }
}

function finEnd(p, side, progress) {
    const d = finDirection(p, side)
    return { x: p[3].x + d.x * finLength * progress, y: p[3].y + d.y * finLength * progress }
}

// Where the light rides: the point being erased once erasing has begun, else the one being drawn.
function activeParameter(draw, erase) {
    return erase > 0 ? erase : draw
}

function clamp01(v) {
    return Math.max(0, Math.min(1, v))
}

function rimSpotRadius(draw, pulse) {
    return 25 + 20 * draw + (draw > 0.5 ? 18 * (2 * draw - 1) : 0) + 14 * pulse
}

function bloomSize(breathe, pulse, erase) {
    const r = (12 + 3 * breathe + 5 * pulse) * Math.max(0.3, 1 - 0.8 * erase)
    return 240 * r / 12
}

function hazeScale(draw) {
    return 0.3 + 0.7 * draw
}

function hazeOpacity(draw, erase) {
    return Math.min(1.5 * draw, 1) * (1 - erase)
}

function bokehOpacity(draw, erase) {
    return Math.min(1.8 * draw, 1) * Math.max(1 - 1.5 * erase, 0) * 0.7
}

function dropletAppear(draw, delay) {
    return clamp01((draw - delay) * 4)
}

function dropletScale(appear) {
    return 0.2 + 0.8 * appear
}

// How far erasing has taken the droplets: they fall by up to 3 px and fade by the same measure.
function dropletErased(erase) {
    return Math.sin(clamp01(erase) * Math.PI / 2)
}

function dropletFall(erase) {
    return 3 * dropletErased(erase)
}

function dropletOpacity(appear, erase) {
    return appear * (1 - dropletErased(erase))
}

function dropletPicture(hue) {
    if (hue < 0)
        return "qrc:/guide-droplet-cool.png"
    return hue >= 0.05 ? "qrc:/guide-droplet-warm.png" : "qrc:/guide-droplet-neutral.png"
}

// The flare's centre relative to the tip: from 20 px left of it before the sweep to 15 px right
// of it once it has drifted.
function flareOffset(sweep, drift) {
    return -20 * (1 - sweep) + 15 * drift
}
