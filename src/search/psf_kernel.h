// SPDX-License-Identifier: GPL-3.0-or-later
// The matching kernel: a sum of Gaussians times low-order polynomials
// (each term separable into a row and a column profile), the kernel image
// that fitted coefficients make of them, and that image split again into a
// few separable terms for a fast convolution.
#pragma once

#include <cstddef>
#include <vector>

// One basis function: B(i, j) = horizontal[i + h] * vertical[j + h] for
// offsets i (columns) and j (rows) in [-h, h].
struct kernel_basis_function {
    double sigma = 0.0;  // of its Gaussian, px
    int x_degree = 0;    // of its polynomial in i / h and in j / h
    int y_degree = 0;
    std::vector<double> horizontal;
    std::vector<double> vertical;
};

struct kernel_basis {
    int half_width = 0;  // h: the kernel is (2h + 1) x (2h + 1)
    std::vector<kernel_basis_function> functions;
    int size() const { return 2 * half_width + 1; }
};

// Gaussians of the given widths, each times every monomial (i/h)^p (j/h)^q
// with p + q up to its degree. Each Gaussian has unit sum, so the first
// function of a basis is a normalised Gaussian.
kernel_basis make_kernel_basis(const std::vector<double>& sigmas, const std::vector<int>& degrees, int half_width);

// Adds a free core: one function per pixel at offsets |i|, |j| <= core_half
// except the centre, for the structure of an undersampled star's core that
// smooth Gaussians do not give. The pixel functions span the narrow
// Gaussians' polynomial terms, so those of the first Gaussian beyond its
// constant one are dropped (the first function stays the unit-sum Gaussian).
void add_pixel_core(kernel_basis& basis, int core_half);

// The kernel image sum_k coefficients[k] * B_k, row j (offset j - h) by row.
std::vector<double> kernel_image(const kernel_basis& basis, const std::vector<double>& coefficients);

// A kernel as a sum of separable terms: K(i, j) = sum_t vertical_t[j] * horizontal_t[i].
struct separable_term {
    std::vector<float> horizontal;
    std::vector<float> vertical;
};

// The kernel image (size x size) split by its singular values into the
// fewest separable terms whose sum differs from it by at most allowed in
// the Frobenius norm (the root of the sum of squares). Empty for an
// all-zero kernel.
std::vector<separable_term> separable_terms(const std::vector<double>& image, int size, double allowed);

// The components of a kernel that varies across the frame, split together
// into separable terms that share their horizontal profiles:
// component_c(i, j) = sum_t vertical[t][c][j] * horizontal[t][i]. One
// horizontal pass per term then serves every component.
struct shared_separable_kernel {
    std::vector<std::vector<float>> horizontal;             // [term][i]
    std::vector<std::vector<std::vector<float>>> vertical;  // [term][component][j]
    std::size_t components() const { return vertical.empty() ? 0 : vertical.front().size(); }
};

// The component images (each size x size, row by row) stacked one above
// the other and split by their singular values into the fewest terms whose
// sum differs from the stack by at most allowed in the Frobenius norm (so
// each component by at most allowed as well). Empty for all-zero images.
shared_separable_kernel shared_separable_terms(const std::vector<std::vector<double>>& images, int size,
                                               double allowed);

// The Frobenius norm of a kernel image.
double kernel_norm(const std::vector<double>& image);

// Measures of a kernel image: its sum, the sum of its squares and its
// Gaussian-equivalent width (the root of half its second moment about its
// centre of light, per axis), 0 when the sum is not positive.
struct kernel_measures {
    double sum = 0.0;
    double sum_of_squares = 0.0;
    double sigma = 0.0;
};
kernel_measures measure_kernel(const std::vector<double>& image, int size);
