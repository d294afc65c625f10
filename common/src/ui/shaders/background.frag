#version 440
// The page background: a linear gradient of up to four stops and two soft glow spots, each a
// disc blurred with a Gaussian (computed exactly: the disc convolved with the Gaussian, with
// nothing repeated past the disc's square).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 size;
    vec2 gradientBegin;
    vec2 gradientEnd;
    vec4 color0;
    vec4 color1;
    vec4 color2;
    vec4 color3;
    vec4 stops;
    vec4 glowColor;
    vec2 glowCenter1;
    vec2 glowCenter2;
    float glowRadius;
    float glowSigma;
};

vec4 gradientAt(float t)
{
    if (t <= stops.x) return color0;
    if (t <= stops.y) return mix(color0, color1, (t - stops.x) / max(stops.y - stops.x, 1e-6));
    if (t <= stops.z) return mix(color1, color2, (t - stops.y) / max(stops.z - stops.y, 1e-6));
    if (t <= stops.w) return mix(color2, color3, (t - stops.z) / max(stops.w - stops.z, 1e-6));
    return color3;
}

// exp(-x) * I0(x), the scaled modified Bessel function of order 0 (Abramowitz and Stegun 9.8.1-2).
float besselI0Scaled(float x)
{
    if (x <= 3.75) {
        float t = (x / 3.75) * (x / 3.75);
        float i0 = 1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
        return i0 * exp(-x);
    }
    float t = 3.75 / x;
    return (0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 + t * (-0.02057706
           + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))))) / sqrt(x);
}

// The share of a disc of radius R, blurred with sigma s, seen at distance d from its centre.
float blurredDisc(float d, float R, float s)
{
    const int steps = 48;
    float s2 = s * s;
    float h = R / float(steps);
    float sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        float rho = (float(i) + 0.5) * h;
        float diff = d - rho;
        sum += rho / s2 * exp(-diff * diff / (2.0 * s2)) * besselI0Scaled(d * rho / s2);
    }
    return clamp(sum * h, 0.0, 1.0);
}

void main()
{
    vec2 p = qt_TexCoord0 * size;
    vec2 b = gradientBegin * size;
    vec2 axis = gradientEnd * size - b;
    float t = clamp(dot(p - b, axis) / max(dot(axis, axis), 1e-6), 0.0, 1.0);
    vec4 c = gradientAt(t);
    float glow = blurredDisc(length(p - glowCenter1), glowRadius, glowSigma)
               + blurredDisc(length(p - glowCenter2), glowRadius, glowSigma);
    // Colours arrive premultiplied by their alpha: the glow lies over the gradient.
    fragColor = (glowColor * clamp(glow, 0.0, 1.0) + c * (1.0 - glowColor.a * clamp(glow, 0.0, 1.0))) * qt_Opacity;
}
