#version 440
// One direction of a Gaussian blur: the weighted sum of the texels -radius .. radius steps of
// `texel` (a texel's size in texture coordinates, along the blur's direction) away. Neighbouring
// texels are read in pairs, by one linearly filtered read between them.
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
    // A constant bound, which older GLSL versions need: radii up to 16.
    const int maxPairs = 8;
    float twoVariance = 2.0 * deviation * deviation;
    vec4 sum = texture(source, qt_TexCoord0);
    float total = 1.0;
    for (int pair = 0; pair < maxPairs; ++pair) {
        float near = float(2 * pair + 1);
        if (near > radius)
            break;
        float wNear = exp(-near * near / twoVariance);
        float wFar = near + 1.0 > radius ? 0.0 : exp(-(near + 1.0) * (near + 1.0) / twoVariance);
        float w = wNear + wFar;
        vec2 offset = (near + wFar / w) * texel;
        sum += (texture(source, qt_TexCoord0 - offset) + texture(source, qt_TexCoord0 + offset)) * w;
        total += 2.0 * w;
    }
    fragColor = sum / total * qt_Opacity;
}
