#version 440
// The page background: a linear gradient of up to four stops and two soft glow spots, each a
// disc blurred with a Gaussian (read from a precomputed profile, so that the page is cheap to
// draw on every frame).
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
    float glowTexels;
    float glowExtent;
};
// The glow against the distance from a spot's centre, in units of glowRadius, up to glowExtent
// (beyond it the glow is nil): see make_glow_profile.py.
layout(binding = 1) uniform sampler2D glowProfile;

vec4 gradientAt(float t)
{
    if (t <= stops.x) return color0;
    if (t <= stops.y) return mix(color0, color1, (t - stops.x) / max(stops.y - stops.x, 1e-6));
    if (t <= stops.z) return mix(color1, color2, (t - stops.y) / max(stops.z - stops.y, 1e-6));
    if (t <= stops.w) return mix(color2, color3, (t - stops.z) / max(stops.w - stops.z, 1e-6));
    return color3;
}

// The glow of a spot whose centre lies `d` away, from the profile (linear between its texels).
float glowAt(float d)
{
    float at = min(d / glowRadius, glowExtent) / glowExtent * (glowTexels - 1.0);
    float i = min(floor(at), glowTexels - 2.0);
    vec4 a = texture(glowProfile, vec2((i + 0.5) / glowTexels, 0.5));
    vec4 b = texture(glowProfile, vec2((i + 1.5) / glowTexels, 0.5));
    float lower = (a.r * 256.0 + a.g) * 255.0 / 65535.0;
    float upper = (b.r * 256.0 + b.g) * 255.0 / 65535.0;
    return mix(lower, upper, at - i);
}

void main()
{
    vec2 p = qt_TexCoord0 * size;
    vec2 b = gradientBegin * size;
    vec2 axis = gradientEnd * size - b;
    float t = clamp(dot(p - b, axis) / max(dot(axis, axis), 1e-6), 0.0, 1.0);
    vec4 c = gradientAt(t);
    float glow = glowAt(length(p - glowCenter1)) + glowAt(length(p - glowCenter2));
    // Colours arrive premultiplied by their alpha: the glow lies over the gradient.
    fragColor = (glowColor * clamp(glow, 0.0, 1.0) + c * (1.0 - glowColor.a * clamp(glow, 0.0, 1.0))) * qt_Opacity;
}
