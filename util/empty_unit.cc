// Placeholder unit for a layer that has no sources yet.
namespace { [[maybe_unused]] int quillon_empty_unit; }
