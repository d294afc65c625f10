#version 440
// One direction of a Gaussian blur: the weighted sum of the texels at -radius .. radius steps
// along `texel` (a texel's size in texture coordinates, along the blur's direction).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 texel;
    float deviation;
    float radius;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    // A constant bound: older GLSL versions take no other.
    const int maxRadius = 32;
    int r = int(min(radius, float(maxRadius)));
    float twoVariance = 2.0 * deviation * deviation;
    vec4 sum = texture(source, qt_TexCoord0);
    float total = 1.0;
    for (int i = 1; i <= maxRadius; ++i) {
        if (i > r)
            break;
        float w = exp(-float(i * i) / twoVariance);
        sum += (texture(source, qt_TexCoord0 - float(i) * texel) + texture(source, qt_TexCoord0 + float(i) * texel)) * w;
        total += 2.0 * w;
    }
    fragColor = sum / total * qt_Opacity;
}
