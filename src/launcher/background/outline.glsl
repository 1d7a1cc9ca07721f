// A glowing three-pointed star: 27 quadratic Bezier segments that wobble with time, each pixel lit in
// inverse proportion to its distance to the nearest segment.

// Three points per segment: start, control, end. Each segment ends where the next one starts.
const vec2 outline[81] = vec2[81](
    vec2(0.4000, 0.0000), vec2(0.3999, -0.0063), vec2(0.3773, -0.0097),
    vec2(0.3773, -0.0097), vec2(0.3545, -0.0129), vec2(0.3130, -0.0081),
    vec2(0.3130, -0.0081), vec2(0.2713, -0.0031), vec2(0.2176, 0.0130),
    vec2(0.2176, 0.0130), vec2(0.1638, 0.0293), vec2(0.1063, 0.0568),
    vec2(0.1063, 0.0568), vec2(0.0488, 0.0846), vec2(-0.0039, 0.1204),
    vec2(-0.0039, 0.1204), vec2(-0.0565, 0.1565), vec2(-0.0975, 0.1949),
    vec2(-0.0975, 0.1949), vec2(-0.1384, 0.2334), vec2(-0.1635, 0.2670),
    vec2(-0.1635, 0.2670), vec2(-0.1885, 0.3006), vec2(-0.1970, 0.3219),
    vec2(-0.1970, 0.3219), vec2(-0.2054, 0.3432), vec2(-0.2000, 0.3464),
    vec2(-0.2000, 0.3464), vec2(-0.1945, 0.3495), vec2(-0.1803, 0.3316),
    vec2(-0.1803, 0.3316), vec2(-0.1661, 0.3135), vec2(-0.1495, 0.2751),
    vec2(-0.1495, 0.2751), vec2(-0.1329, 0.2365), vec2(-0.1200, 0.1819),
    vec2(-0.1200, 0.1819), vec2(-0.1072, 0.1272), vec2(-0.1024, 0.0636),
    vec2(-0.1024, 0.0636), vec2(-0.0976, 0.0000), vec2(-0.1024, -0.0636),
    vec2(-0.1024, -0.0636), vec2(-0.1072, -0.1272), vec2(-0.1200, -0.1819),
    vec2(-0.1200, -0.1819), vec2(-0.1329, -0.2365), vec2(-0.1495, -0.2751),
    vec2(-0.1495, -0.2751), vec2(-0.1661, -0.3135), vec2(-0.1803, -0.3316),
    vec2(-0.1803, -0.3316), vec2(-0.1945, -0.3495), vec2(-0.2000, -0.3464),
    vec2(-0.2000, -0.3464), vec2(-0.2054, -0.3432), vec2(-0.1970, -0.3219),
    vec2(-0.1970, -0.3219), vec2(-0.1885, -0.3006), vec2(-0.1635, -0.2670),
    vec2(-0.1635, -0.2670), vec2(-0.1384, -0.2334), vec2(-0.0975, -0.1949),
    vec2(-0.0975, -0.1949), vec2(-0.0565, -0.1565), vec2(-0.0039, -0.1204),
    vec2(-0.0039, -0.1204), vec2(0.0488, -0.0846), vec2(0.1063, -0.0568),
    vec2(0.1063, -0.0568), vec2(0.1638, -0.0293), vec2(0.2176, -0.0130),
    vec2(0.2176, -0.0130), vec2(0.2713, 0.0031), vec2(0.3130, 0.0081),
    vec2(0.3130, 0.0081), vec2(0.3545, 0.0129), vec2(0.3773, 0.0097),
    vec2(0.3773, 0.0097), vec2(0.3999, 0.0063), vec2(0.4000, 0.0000)
);

float lengthSquared(vec2 v) {
    return dot(v, v);
}

// Squared distance from the pixel to the curve point at parameter t (clamped to the segment); the curve
// relative to the pixel is d + t * (2 * a + t * b).
float curveDistanceSquared(vec2 d, vec2 a, vec2 b, float t) {
    t = clamp(t, 0.0, 1.0);
    return lengthSquared(d + t * (2.0 * a + t * b));
}

// Squared distance from p to the quadratic Bezier curve p0-p1-p2. The nearest parameter t is a root of the
// cubic t^3 + 3 kx t^2 + 3 ky t + kz = 0 (the derivative of the squared distance), solved in closed form.
float bezierDistanceSquared(vec2 p, vec2 p0, vec2 p1, vec2 p2) {
    vec2 a = p1 - p0;
    vec2 b = p0 - 2.0 * p1 + p2;
    vec2 d = p0 - p;
    float scale = 1.0 / max(dot(b, b), 1e-9);
    float kx = scale * dot(a, b);
    float ky = scale * (2.0 * dot(a, a) + dot(d, b)) / 3.0;
    float kz = scale * dot(d, a);
    // With t = s - kx the cubic becomes s^3 + 3 m s + n = 0.
    float m = ky - kx * kx;
    float n = kx * (2.0 * kx * kx - 3.0 * ky) + kz;
    float discriminant = n * n + 4.0 * m * m * m;
    if (discriminant >= 0.0) {
        // One real root (Cardano).
        float root = sqrt(discriminant);
        vec2 w = (vec2(root, -root) - n) / 2.0;
        vec2 cubeRoots = sign(w) * pow(abs(w), vec2(1.0 / 3.0));
        return curveDistanceSquared(d, a, b, cubeRoots.x + cubeRoots.y - kx);
    }
    // Three real roots (trigonometric form).
    float radius = sqrt(-m);
    float angle = acos(clamp(n / (2.0 * m * radius), -1.0, 1.0)) / 3.0;
    float c = cos(angle);
    float s = sin(angle) * 1.7320508;
    vec3 t = vec3(2.0 * c, -c - s, s - c) * radius - kx;
    return min(curveDistanceSquared(d, a, b, t.x),
               min(curveDistanceSquared(d, a, b, t.y), curveDistanceSquared(d, a, b, t.z)));
}

// The outline wobbles: the plane around it is displaced a little, differently in time and place.
vec2 wobble(vec2 p) {
    return p + 0.012 * vec2(sin(iTime * 1.7 + p.y * 11.0), cos(iTime * 1.3 + p.x * 13.0));
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    vec2 q = wobble(p);
    // The segments' end points lie on the outline, close together: the nearest point of the outline lies on
    // one of the segments that meet at the two end points nearest to the pixel, so only those are solved.
    float best = 1e9;
    float second = 1e9;
    int bestIndex = 0;
    int secondIndex = 0;
    for (int k = 0; k < 27; k++) {
        float d = lengthSquared(q - outline[3 * k]);
        bool closest = d < best;
        bool runnerUp = !closest && d < second;
        second = closest ? best : (runnerUp ? d : second);
        secondIndex = closest ? bestIndex : (runnerUp ? k : secondIndex);
        best = closest ? d : best;
        bestIndex = closest ? k : bestIndex;
    }
    float nearest = best;
    int candidates[4] = int[4](bestIndex, (bestIndex + 26) % 27, secondIndex, (secondIndex + 26) % 27);
    for (int c = 0; c < 4; c++) {
        int i = 3 * candidates[c];
        nearest = min(nearest, bezierDistanceSquared(q, outline[i], outline[i + 1], outline[i + 2]));
    }
    float angle = 0.4 * iTime;
    vec2 turned = mat2(cos(angle), sin(angle), -sin(angle), cos(angle)) * p;
    vec3 color = 0.5 + 0.5 * cos(vec3(0.0, 2.1, 4.2) + 4.0 * turned.xyx);
    color *= 0.06 / max(sqrt(nearest), 1e-4);
    fragColor = vec4(min(color, vec3(1.0)), 1.0);
}
