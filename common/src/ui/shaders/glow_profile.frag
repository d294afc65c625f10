#version 440
// The brightness of a soft glow spot (a disc of radius 1 blurred with a Gaussian of `sigma`,
// computed exactly: the disc convolved with the Gaussian) against the distance from its centre:
// texel i of the row holds distance i * extent / (width - 1), to 16 bits in red (high byte) and
// green (low byte).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float texels;
    float extent;
    float sigma;
};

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
    float i = floor(qt_TexCoord0.x * texels);
    float level = floor(blurredDisc(i * extent / (texels - 1.0), 1.0, sigma) * 65535.0 + 0.5);
    float high = floor(level / 256.0);
    fragColor = vec4(high / 255.0, (level - high * 256.0) / 255.0, 0.0, 1.0);
}
