// Sensitivity studies through the commands: designs written by `design`, responses of functions
// with known indices computed here from the design's rows, indices read back from `analyze`.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "cli_support.h"
#include "tests/support/scratch_dir.h"

namespace trelvane::testing {
namespace {

// Kept as text since it is only pasted into factor ranges, where a minus sign in front of it gives
// the lower bound.
constexpr const char* kPi = "3.141592653589793";

using Response = std::function<double(const std::vector<double>&)>;

// The stream is a temporary, so it is flushed and closed at the end of the statement and a command
// run next reads the whole text. An existing file is replaced, and binary mode keeps each newline
// a single byte on every platform.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The rows of `design` with the response of `f` of its factors (every column but the point's and
// trajectory's numbers) in a last column `f`, each row `replicates` times with the response moved
// by +-noise in turn.
std::string RowsOf(const std::string& design, const Response& f, int replicates = 1,
                   double noise = 0.0) {
  // The first line must be the header: it is read without a check for an empty design.
  const auto lines = Lines(design);
  std::string rows = lines[0] + ",f\n";
  const auto header = Split(lines[0], ',');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<double> x;
    const auto fields = Split(lines[i], ',');
    // Factors are picked by column name and keep their column order, so x[0] is the first factor
    // wherever the numbering columns stand. A header of point,radius,minority,trajectory gives x =
    // {radius, minority}.
    for (std::size_t c = 0; c < fields.size(); ++c) {
      if (header[c] != "point" && header[c] != "trajectory") x.push_back(std::stod(fields[c]));
    }
    for (int r = 0; r < replicates; ++r) {
      char y[64];
      // Seventeen significant digits bring a double back exactly, so the text adds no error to the
      // response. Even replicates move up and odd ones down: with noise 1 and f(x) = 3 the rows
      // hold 4, 2, 4 and so on, and only an even number of replicates keeps the mean at 3.
      std::snprintf(y, sizeof y, "%.17g", f(x) + (r % 2 == 0 ? noise : -noise));
      // The design's own text is copied, not printed again from x, so the factor values in the
      // rows are the very ones of the design.
      rows += lines[i] + "," + y + "\n";
    }
  }
  return rows;
}

// measure:factor -> {value, lo, hi}, from analyze's CSV.
std::map<std::string, std::array<double, 3>> Indices(const std::string& csv) {
  std::map<std::string, std::array<double, 3>> out;
  const auto lines = Lines(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto f = Split(lines[i], ',');
    // A row that splits into fewer fields is padded with empty ones, which makes f[3] and f[4]
    // readable when a measure has no interval.
    f.resize(5);
    // An empty field becomes NaN, which fails every EXPECT_LT, EXPECT_GT and EXPECT_NEAR, so an
    // absent number cannot pass for a zero.
    auto number = [](const std::string& t) { return t.empty() ? NAN : std::stod(t); };
    // The factor may be empty, which is why the share of noise is looked up as "noise_share:" with
    // its colon. A key that comes twice keeps its last row.
    out[f[0] + ":" + f[1]] = {number(f[2]), number(f[3]), number(f[4])};
  }
  return out;
}

// Each test runs on its own fixture object and so in its own folder. Study leaves d.csv, r.csv and
// i.csv there: a later call in the same test replaces them, and some tests call it only to have
// these files for commands of their own.
class Sensitivity : public ::testing::Test {
 protected:
  ScratchDir dir{"trelvane-sens"};

  // Writes the design, its responses, and returns the indices analyze gives.
  std::map<std::string, std::array<double, 3>> Study(std::vector<std::string> design,
                                                     const Response& f, int replicates = 1,
                                                     double noise = 0.0) {
    // The arguments were taken by value, so the caller's list stays as it was. Callers pass only
    // the method, its options and the factors.
    design.insert(design.begin(), "design");
    design.insert(design.end(), {"--out", dir.Path("d.csv")});
    const CliResult made = Cli(design);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a map. After a failure the remaining steps still run.
    EXPECT_EQ(made.code, 0) << made.err;
    WriteFile(dir.Path("r.csv"), RowsOf(ReadFile(dir.Path("d.csv")), f, replicates, noise));
    // No --method is passed, so the analysis has to follow from the design that was just written.
    // A design typed by hand needs the option, as the tests with plain.csv and with prcc show.
    const CliResult analyzed =
        Cli({"analyze", "--design", dir.Path("d.csv"), "--rows", dir.Path("r.csv"), "--response",
             "f", "--boot", "200", "--out", dir.Path("i.csv")});
    EXPECT_EQ(analyzed.code, 0) << analyzed.err;
    return Indices(ReadFile(dir.Path("i.csv")));
  }
};

// The third factor acts only through its product with sin(x[0]). Alone it explains nothing, so its
// S1 is 0 while its ST is not, which tells the two measures apart.
double Ishigami(const std::vector<double>& x) {
  return std::sin(x[0]) + 7.0 * std::pow(std::sin(x[1]), 2) +
         0.1 * std::pow(x[2], 4) * std::sin(x[0]);
}

// The largest error of S1 and ST against Ishigami's analytic indices (a = 7, b = 0.1).
double IshigamiError(const std::map<std::string, std::array<double, 3>>& s) {
  // The variance is 1/2 + a^2/8 + b pi^4/5 + b^2 pi^8/18 = 13.845. The second factor has a^2/8 =
  // 6.125 of it, or 0.4424, in both lists because it interacts with nothing. The first and third
  // share 0.2437, which is the gap between 0.3139 and 0.5576.
  const double s1[] = {0.3139, 0.4424, 0.0};
  const double st[] = {0.5576, 0.4424, 0.2437};
  double worst = 0.0;
  for (int i = 0; i < 3; ++i) {
    const std::string x = "x" + std::to_string(i + 1);
    // at() throws on a missing key, so an index that analyze did not write fails the test instead
    // of counting as zero.
    worst = std::max(worst, std::abs(s.at("S1:" + x)[0] - s1[i]));
    worst = std::max(worst, std::abs(s.at("ST:" + x)[0] - st[i]));
  }
  return worst;
}

// Three factors, each over [-pi, pi], the range for which the analytic indices hold. The result is
// meant for Study, which adds the command's name and its output.
std::vector<std::string> IshigamiDesign(int samples) {
  std::vector<std::string> args{"--method", "saltelli", "--samples", std::to_string(samples)};
  for (const char* x : {"x1", "x2", "x3"})
    args.insert(args.end(), {"--factor", std::string(x) + "=-" + kPi + ":" + kPi});
  return args;
}

TEST_F(Sensitivity, IshigamiIndicesWithinTheirSampleSizesError) {
  // Saltelli's and Jansen's estimators on a Sobol' sequence: errors of about 1 / sqrt(N) at
  // most; pinned at 1.5 / sqrt(N).
  const auto small = Study(IshigamiDesign(1024), Ishigami);
  const double smallError = IshigamiError(small);
  // With 1,024 samples the bound is 1.5 / 32 = 0.047; with the 16,384 below it is 1.5 / 128 =
  // 0.012. The larger study must also beat the smaller one, so a fixed bias that fits under the
  // first bound does not go unseen.
  EXPECT_LT(smallError, 1.5 / std::sqrt(1024.0));
  const auto large = Study(IshigamiDesign(16384), Ishigami);
  const double largeError = IshigamiError(large);
  EXPECT_LT(largeError, 1.5 / std::sqrt(16384.0));
  EXPECT_LT(largeError, smallError);
  // Each interval holds its estimate and is narrower with more samples.
  for (const auto& [name, value] : large) {
    // The share of noise belongs to no factor and is checked by itself after the loop.
    if (name.starts_with("noise")) continue;
    EXPECT_LE(value[1], value[0]) << name;
    EXPECT_GE(value[2], value[0]) << name;
    EXPECT_LT(value[2] - value[1], small.at(name)[2] - small.at(name)[1]) << name;
  }
  // Exactly 0: with one row per point nothing can vary within a point.
  EXPECT_EQ(large.at("noise_share:")[0], 0.0);
}

TEST_F(Sensitivity, SobolGFunctionIndicesAndSecondOrder) {
  // g = prod (|4 x_i - 2| + a_i) / (1 + a_i), a = (0, 1, 4.5, 9): V_i = 1 / (3 (1 + a_i)^2).
  const double a[] = {0.0, 1.0, 4.5, 9.0};
  // The array is captured by reference, which holds because Study has finished with the function
  // before it returns.
  const Response g = [&](const std::vector<double>& x) {
    double product = 1.0;
    for (int i = 0; i < 4; ++i)
      product *= (std::abs(4 * x[i] - 2) + a[i]) / (1 + a[i]);
    return product;
  };
  std::vector<std::string> args{"--method", "saltelli", "--samples", "8192", "--second-order"};
  for (const char* x : {"x1", "x2", "x3", "x4"})
    args.insert(args.end(), {"--factor", std::string(x) + "=0:1"});
  const auto s = Study(args, g);
  // V is the product of (1 + V_i) less 1, with V_i = 1/3, 1/12, 0.0110 and 0.0033: 0.4652. So S1
  // of x1 is 0.3333 / 0.4652 = 0.7165, and its ST multiplies that by (1 + V_i) of the other three,
  // 1.0989, to give 0.7874.
  const double s1[] = {0.7165, 0.1791, 0.0237, 0.0072};
  const double st[] = {0.7874, 0.2423, 0.0343, 0.0105};
  // About 0.0166. The pairs below are given twice that, 0.033, which still separates 0.0597 from
  // 0.
  const double tolerance = 1.5 / std::sqrt(8192.0);
  for (int i = 0; i < 4; ++i) {
    const std::string x = "x" + std::to_string(i + 1);
    EXPECT_NEAR(s.at("S1:" + x)[0], s1[i], tolerance) << x;
    EXPECT_NEAR(s.at("ST:" + x)[0], st[i], tolerance) << x;
  }
  // S12 = V_1 V_2 / V = 0.0597: the largest pair; pairs of small factors near 0.
  EXPECT_NEAR(s.at("S2:x1:x2")[0], 0.0597, 2 * tolerance);
  // The true value is V_3 V_4 / V, about 0.00008, far below the tolerance.
  EXPECT_NEAR(s.at("S2:x3:x4")[0], 0.0, 2 * tolerance);
}

TEST_F(Sensitivity, MorrisMuStarOfALinearFunctionIsCoefficientTimesRange) {
  // y = 3 a - 2 b + 0.5 c over a in [0, 2], b in [-1, 1], c in [0, 10]: every elementary effect
  // is the coefficient times the range, so mu* = 6, 4, 5, mu = 6, -4, 5 and sigma = 0. Each
  // point is played twice with +-1 noise, which the means cancel.
  const auto m = Study(
      {"--method", "morris", "--samples", "10", "--spread", "30", "--factor", "a=0:2", "--factor",
       "b=-1:1", "--factor", "c=0:10"},
      [](const std::vector<double>& x) { return 3 * x[0] - 2 * x[1] + 0.5 * x[2]; }, 2, 1.0);
  // mu_star averages the sizes of the effects and mu the effects with their signs, so b, whose
  // coefficient is negative, is the one factor where they differ: 4 against -4.
  const std::map<std::string, double> expected{{"mu_star:a", 6}, {"mu_star:b", 4}, {"mu_star:c", 5},
                                               {"mu:a", 6},      {"mu:b", -4},     {"mu:c", 5},
                                               {"sigma:a", 0},   {"sigma:b", 0},   {"sigma:c", 0}};
  for (const auto& [name, value] : expected) {
    EXPECT_NEAR(m.at(name)[0], value, 1e-9) << name;
  }
  // Every trajectory gives the same effect, so every resample has the same mean and the interval
  // shrinks to the estimate.
  EXPECT_NEAR(m.at("mu_star:a")[1], 6, 1e-9);
  EXPECT_NEAR(m.at("mu_star:a")[2], 6, 1e-9);
  // The two rows of a point differ by 2, so there is variance within points although the indices,
  // taken from the means, show none of it.
  EXPECT_GT(m.at("noise_share:")[0], 0.0);
}

TEST_F(Sensitivity, PrccOfMonotoneAndIdleFactors) {
  // The response rises with a, falls with b and ignores c. PRCC works on ranks, so the curved exp
  // and log count as fully as straight lines would. The log scale spreads ln b evenly from 0 to
  // 6.9, against a range of 1.7 for exp(a).
  const auto p =
      Study({"--method", "lhs", "--samples", "200", "--factor", "a=0:1", "--factor", "b=1:1000:log",
             "--factor", "c=0:1"},
            [](const std::vector<double>& x) { return std::exp(x[0]) - std::log(x[1]); });
  EXPECT_GT(p.at("PRCC:a")[0], 0.9);
  EXPECT_LT(p.at("PRCC:b")[0], -0.9);
  EXPECT_LT(std::abs(p.at("PRCC:c")[0]), 0.2);
  // The interval of the idle factor must hold 0, as its sign is not known.
  EXPECT_LT(p.at("PRCC:c")[1], 0.0);
  EXPECT_GT(p.at("PRCC:c")[2], 0.0);
}

TEST_F(Sensitivity, ReplicateNoiseIsTheShareOfVarianceWithinPoints) {
  // Six points, each played twice with +-1 around its mean; a row may write 1 as 1.0.
  WriteFile(dir.Path("d.csv"), "x,z\n0,0\n1,1\n2,1\n3,0\n4,0\n5,1\n");
  const double mean[] = {3, 1, 4, 1.5, 5, 9};
  const int z[] = {0, 1, 1, 0, 0, 1};
  // The columns stand in another order than the design's and the response comes first, so the rows
  // can only be matched by column name.
  std::string rows = "y,x,z\n";
  for (int x = 0; x < 6; ++x) {
    for (const int e : {-1, 1}) {
      // The upper row of each pair writes x with ".0". Point 3, with mean 1.5, gives 0.500000,3,0
      // and 2.500000,3.0,0; if these were matched as text, the second would belong to no point.
      rows += std::to_string(mean[x] + e) + "," + std::to_string(x) + (e > 0 ? ".0," : ",") +
              std::to_string(z[x]) + "\n";
    }
  }
  WriteFile(dir.Path("r.csv"), rows);
  // The design was written by hand, so the method is named. An output of "-" sends the table to
  // standard output, where ok.out picks it up.
  const CliResult ok = Cli({"analyze", "--design", dir.Path("d.csv"), "--rows", dir.Path("r.csv"),
                            "--response", "y", "--method", "prcc", "--out", "-"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  // Within the points: 6 x 2 = 12; between: 2 sum (mean - 23.5 / 6)^2 = 1013 / 12.
  EXPECT_NEAR(Indices(ok.out).at("noise_share:")[0], 144.0 / 1157.0, 1e-12);
}

TEST_F(Sensitivity, TheBootstrapIsTheSameOnAnyNumberOfThreads) {
  // Called for d.csv and r.csv alone; its indices are not used.
  Study(IshigamiDesign(256), Ishigami);
  std::string first;
  for (const char* jobs : {"1", "3"}) {
    const CliResult r = Cli({"analyze", "--design", dir.Path("d.csv"), "--rows", dir.Path("r.csv"),
                             "--response", "f", "--boot", "300", "--jobs", jobs, "--out", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The run on one thread sets the text that the run on three must repeat byte for byte,
    // intervals included.
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first) << "--jobs " << jobs;
  }
}

TEST_F(Sensitivity, TheSameArgumentsGiveTheSameBytesAndARecord) {
  const std::vector<std::string> args{
      "design",   "--method",        "lhs",    "--samples", "50", "--factor", "dist-stress=0.5:5",
      "--factor", "radius=2:15:int", "--seed", "11"};
  const CliResult a = Cli(args);
  const CliResult b = Cli(args);
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  // Fifty points and the header.
  EXPECT_EQ(Lines(a.out).size(), 51u);
  // The same design sent to a file must equal what went to standard output. The record is looked
  // for only here, beside the file, under its name with .json added.
  auto withOut = args;
  withOut.insert(withOut.end(), {"--out", dir.Path("d.csv")});
  ASSERT_EQ(Cli(withOut).code, 0);
  EXPECT_EQ(ReadFile(dir.Path("d.csv")), a.out);
  const std::string record = ReadFile(dir.Path("d.csv.json"));
  for (const char* field : {"\"method\": \"lhs\"", "\"seed\": \"11\"", "\"samples\": 50",
                            "\"name\": \"radius\"", "\"scale\": \"int\"", "\"version\""})
    EXPECT_NE(record.find(field), std::string::npos) << field;
}

TEST_F(Sensitivity, AMorrisDesignIsPlayedBySweepAndAnalyzedOnTheModel) {
  ASSERT_EQ(Cli({"design", "--method", "morris", "--samples", "3", "--levels", "4", "--factor",
                 "radius=1:4:int", "--factor", "minority=10%:40%", "--seed", "5", "--out",
                 dir.Path("d.csv")})
                .code,
            0);
  // The numbering columns enclose the factors. Neither may later be taken for a factor, which the
  // last check of this test makes sure of.
  EXPECT_EQ(Lines(ReadFile(dir.Path("d.csv")))[0], "point,radius,minority,trajectory");
  const CliResult swept = Cli(
      {"sweep", "--design", dir.Path("d.csv"), "--replicates", "2", "--out", dir.Path("r.csv")});
  ASSERT_EQ(swept.code, 0) << swept.err;
  EXPECT_EQ(Lines(ReadFile(dir.Path("r.csv"))).size(), 1u + 9u * 2u);  // 3 (k + 1) points
  const CliResult analyzed =
      Cli({"analyze", "--design", dir.Path("d.csv"), "--rows", dir.Path("r.csv"), "--response",
           "end_group2", "--boot", "50", "--out", dir.Path("i.csv")});
  ASSERT_EQ(analyzed.code, 0) << analyzed.err;
  const auto m = Indices(ReadFile(dir.Path("i.csv")));
  EXPECT_TRUE(m.count("mu_star:radius") && m.count("mu_star:minority"));
  EXPECT_FALSE(m.count("mu_star:point") || m.count("mu_star:trajectory"));
}

TEST_F(Sensitivity, BadInputIsExitTwoWithOneLineAndNothingWritten) {
  // No record lies beside this file, so analyze has only the columns to go by.
  WriteFile(dir.Path("plain.csv"), "x,y\n0,0\n1,1\n0,1\n1,0\n");
  ASSERT_EQ(Cli({"design", "--method", "lhs", "--samples", "20", "--factor", "x=0:1", "--factor",
                 "y=0:1", "--out", dir.Path("lhs.csv")})
                .code,
            0);
  WriteFile(dir.Path("lhs-rows.csv"), RowsOf(ReadFile(dir.Path("lhs.csv")),
                                             [](const std::vector<double>& x) { return x[0]; }));
  const std::string lhsRows = ReadFile(dir.Path("lhs-rows.csv"));
  // The header alone, so that point 0 is the first to find no row.
  WriteFile(dir.Path("no-y.csv"), Split(lhsRows, '\n')[0] + "\n");
  WriteFile(dir.Path("stranger.csv"), "x,y,f\n0.123,0.5,1\n");
  // Cutting the text in the middle leaves the later points without a row.
  WriteFile(dir.Path("half.csv"), lhsRows.substr(0, lhsRows.size() / 2) + "\n");
  WriteFile(dir.Path("word.csv"),
            Lines(lhsRows)[0] + "\n" + Lines(ReadFile(dir.Path("lhs.csv")))[1] + ",oops\n");
  // Moran's I, left empty by a run whose grid ended in one group.
  WriteFile(dir.Path("empty.csv"),
            Lines(lhsRows)[0] + "\n" + Lines(ReadFile(dir.Path("lhs.csv")))[1] + ",\n");
  const std::string out = dir.Path("out.csv");
  const std::string design = dir.Path("lhs.csv");
  const std::string rows = dir.Path("lhs-rows.csv");
  // A design whose record, beside it, is a link to the design itself.
  const std::string linked = dir.Path("linked.csv");
  // Writing the record to linked.csv.json would follow the link and overwrite the design, so the
  // two outputs are one file under two names. The text "kept" shows whether anything was written
  // through it.
  WriteFile(linked, "kept\n");
  std::filesystem::create_symlink(linked, linked + ".json");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"design", "--method", "grid", "--factor", "x=0:1"}, "--method: 'grid'"},
      {{"design", "--method", "lhs", "--factor", "x=0:1"}, "--samples"},
      {{"design", "--method", "factorial", "--samples", "3", "--factor", "x=0:1"}, "--samples"},
      {{"design", "--method", "lhs", "--samples", "3", "--factor", "x=1:0"}, "--factor 'x=1:0'"},
      {{"design", "--method", "lhs", "--samples", "3", "--factor", "x=0:1", "--factor", "x=0:2"},
       "given twice"},
      {{"design", "--method", "morris", "--samples", "3", "--levels", "5", "--factor", "x=0:1"},
       "even number"},
      {{"design", "--method", "lhs", "--samples", "9000", "--maximin", "--factor", "x=0:1"},
       "maximin"},
      {{"design", "--method", "sobol", "--samples", "3", "--maximin", "--factor", "x=0:1"},
       "--maximin"},
      {{"design", "--method", "lhs", "--samples", "3", "--factor", "rounds=1:9"}, "add :int"},
      {{"design", "--method", "factorial", "--factor", "grid=5:40:int", "--factor",
        "radius=1:20:int"},
       "point 1 of the design"},
      {{"analyze", "--design", dir.Path("plain.csv"), "--rows", rows, "--response", "f"},
       "--method"},
      {{"analyze", "--design", design, "--rows", rows, "--response", "z"}, "no column 'z'"},
      {{"analyze", "--design", design, "--rows", dir.Path("no-y.csv"), "--response", "x"},
       "no row has the values of point 0"},
      {{"analyze", "--design", design, "--rows", dir.Path("stranger.csv"), "--response", "f"},
       "matches no point"},
      {{"analyze", "--design", design, "--rows", dir.Path("half.csv"), "--response", "f"},
       "every point needs one row"},
      {{"analyze", "--design", design, "--rows", dir.Path("word.csv"), "--response", "f"},
       "not a finite number"},
      {{"analyze", "--design", design, "--rows", dir.Path("empty.csv"), "--response", "f"},
       "the response 'f' is empty there: that run's grid was all in one group, where Moran's I is "
       "not defined; choose a response every run has, such as end_like_share"},
      {{"analyze", "--design", design, "--rows", rows, "--response", "f", "--method", "sobol"},
       "needs a saltelli design"},
      {{"analyze", "--design", dir.Path("plain.csv"), "--rows", rows, "--response", "f", "--method",
        "morris"},
       "2 trajectories or more"},
      {{"analyze", "--design", design, "--rows", rows, "--response", "f", "--plot",
        dir.Path("p.gif")},
       "names no picture format"},
      {{"analyze", "--design", design, "--rows", rows, "--response", "f", "--boot", "5"}, "--boot"},
      // Two roles on one file: the rows would be lost, or one output would replace the other.
      {{"analyze", "--design", design, "--rows", rows, "--response", "f", "--report", rows},
       "is the file of --rows too"},
      {{"analyze", "--design", design, "--rows", rows, "--response", "f", "--report", out},
       "is the file of --out too"},
      {{"design", "--method", "lhs", "--samples", "3", "--factor", "x=0:1", "--out", linked},
       "is the file of --out too"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // Every analyze case gets the shared output, and a design case gets it unless it names its
    // own, as the linked one does. The check on `out` below would mean little for a command that
    // was never told to write there.
    if (args[0] == "analyze" || std::find(args.begin(), args.end(), "--out") == args.end())
      args.insert(args.end(), {"--out", out});
    const CliResult r = Cli(args);
    std::string shown;
    for (const auto& a : c.args)
      shown += a + " ";
    EXPECT_EQ(r.code, 2) << shown;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << "\n" << r.err;
    // One newline means one message: no usage text and no second error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << "\n" << r.err;
    // No case may create this file, so it is absent after each one and nothing has to be cleared
    // between cases.
    EXPECT_FALSE(std::filesystem::exists(out)) << shown;
    EXPECT_FALSE(std::filesystem::exists(out + ".json")) << shown;
    // The case that names the rows as its report would destroy them, and the later cases read them
    // too.
    EXPECT_EQ(ReadFile(rows), lhsRows) << shown;
    EXPECT_EQ(ReadFile(linked), "kept\n") << shown;
  }
}

#ifdef TRELVANE_WITH_VIEWS
TEST_F(Sensitivity, PlotsAndReportAreWrittenWithTheIndices) {
  for (const char* method : {"morris", "saltelli"}) {
    // The product makes the factors interact. Each pass replaces the design and the rows, so the
    // command below analyzes those of its own method.
    Study({"--method", method, "--samples", "16", "--factor", "a=0:1", "--factor", "b=0:1"},
          [](const std::vector<double>& x) { return x[0] + x[0] * x[1]; });
    const CliResult r = Cli({"analyze", "--design", dir.Path("d.csv"), "--rows", dir.Path("r.csv"),
                             "--response", "f", "--boot", "50", "--plot", dir.Path("p.png"),
                             "--report", dir.Path("r.html"), "--out", dir.Path("i.csv")});
    ASSERT_EQ(r.code, 0) << r.err;
    // A PNG file starts with one byte that is not a letter, followed by these three.
    EXPECT_EQ(ReadFile(dir.Path("p.png")).substr(1, 3), "PNG") << method;
    const std::string html = ReadFile(dir.Path("r.html"));
    EXPECT_NE(html.find("<svg"), std::string::npos) << method;
    // The method is turned into a string first, as == on two char pointers would compare addresses
    // and not text.
    EXPECT_NE(html.find(std::string(method) == "morris" ? "mu_star" : "ST"), std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace trelvane::testing
