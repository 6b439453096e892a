(function () {
  'use strict';

  // What the Deal Room shows as a preview until the platform serves its
  // suppliers: fourteen sample suppliers with their lines, prices and offers.
  function s(name, region, category, verified, premium, products, prices, offer, moq, validUntil) {
    return { name: name, region: region, category: category, verified: verified, premium: premium, products: products,
      prices: prices.map(function (p) { return { name: p[0], price: p[1] }; }), offer: offer, moq: moq, valid_until: validUntil };
  }
  window.PellorDealRoomSamples = [
    s('Shelys Pharmaceuticals', 'Dar es Salaam', 'Manufacturer', true, true, ['Antibiotics', 'Analgesics', 'Syrups', 'ORS'],
      [['Amoxicillin 500mg x100', 18500], ['Paracetamol 500mg x1000', 42000], ['ORS sachets x50', 21000]], '8% off orders above TZS 2,000,000', '50 cartons', '2027-01-31'),
    s('Zenufa Laboratories', 'Dar es Salaam', 'Manufacturer', true, false, ['Antimalarials', 'Antibiotics', 'Vitamins'],
      [['Artemether/Lumefantrine x24', 3900], ['Ciprofloxacin 500mg x100', 16500], ['Vitamin C 100mg x1000', 28000]], 'Free delivery within Dar es Salaam', '30 cartons', '2027-02-15'),
    s('Mansoor Daya Chemicals', 'Dar es Salaam', 'Importer', true, true, ['Diabetes', 'Cardiology', 'Injectables'],
      [['Metformin 850mg x100', 9800], ['Amlodipine 5mg x100', 7400], ['Ceftriaxone 1g x10', 14500]], 'Bulk rebate of 5% each quarter', '20 cartons', '2027-01-20'),
    s('Kilimanjaro Pharma Supplies', 'Moshi', 'Distributor', true, false, ['Analgesics', 'Antihistamines', 'First aid'],
      [['Ibuprofen 400mg x100', 6200], ['Cetirizine 10mg x100', 5100], ['Gauze rolls x12', 9000]], 'Second carton at half price on first order', '10 cartons', '2027-03-01'),
    s('Lake Victoria Medics', 'Mwanza', 'Distributor', true, false, ['Antimalarials', 'ORS', 'Zinc'],
      [['Zinc 20mg x100', 4300], ['ORS sachets x50', 19800], ['Quinine 300mg x100', 22000]], 'Net 45 for first three orders', '15 cartons', '2027-02-28'),
    s('Arusha Healthcare Importers', 'Arusha', 'Importer', false, false, ['Ophthalmics', 'Dermatology'],
      [['Chloramphenicol eye drops x10', 8800], ['Clotrimazole cream x12', 11400], ['Hydrocortisone 1% x12', 13200]], '3% cash discount', '12 cartons', '2027-01-15'),
    s('Dodoma Drug Distributors', 'Dodoma', 'Distributor', true, false, ['Antibiotics', 'Antacids', 'Syrups'],
      [['Omeprazole 20mg x100', 6900], ['Amoxicillin syrup x12', 15600], ['Magnesium trisilicate x12', 9600]], 'Weekly delivery to the central zone', '10 cartons', '2027-03-15'),
    s('Tanga Pharmaceutical Works', 'Tanga', 'Manufacturer', true, false, ['Syrups', 'Cough and cold', 'Vitamins'],
      [['Cough syrup 100ml x24', 26400], ['Multivitamin syrup x24', 31200], ['Paracetamol syrup x24', 19200]], '10% off the first order', '25 cartons', '2027-02-10'),
    s('Mbeya Medical Wholesale', 'Mbeya', 'Distributor', false, false, ['Analgesics', 'Antibiotics'],
      [['Diclofenac 50mg x100', 5400], ['Doxycycline 100mg x100', 8900], ['Metronidazole 400mg x100', 7600]], 'Free delivery above TZS 1,000,000', '8 cartons', '2027-01-25'),
    s('Coastal Generics', 'Dar es Salaam', 'Importer', true, true, ['Generics', 'Cardiology', 'Diabetes'],
      [['Losartan 50mg x100', 12800], ['Glibenclamide 5mg x100', 4900], ['Atorvastatin 20mg x100', 16200]], 'Price held for six months', '40 cartons', '2027-06-30'),
    s('Morogoro Pharma Depot', 'Morogoro', 'Distributor', true, false, ['ORS', 'Antimalarials', 'Deworming'],
      [['Albendazole 400mg x100', 7200], ['ORS sachets x50', 20500], ['Artesunate inj x10', 24500]], 'Free ORS carton with every ten', '10 cartons', '2027-02-20'),
    s('Zanzibar Island Medical', 'Zanzibar', 'Importer', false, false, ['Dermatology', 'Sun care', 'First aid'],
      [['Calamine lotion x12', 10800], ['Antiseptic liquid x12', 14400], ['Plasters x100', 6300]], 'Consolidated shipping to the mainland', '6 cartons', '2027-01-31'),
    s('Iringa Health Supplies', 'Iringa', 'Distributor', true, false, ['Family planning', 'Maternal health'],
      [['Ferrous/folic acid x1000', 18900], ['Oxytocin inj x10', 15800], ['Condoms x144', 12600]], '5% off orders paid on delivery', '12 cartons', '2027-03-10'),
    s('Serengeti Biologics', 'Arusha', 'Manufacturer', true, true, ['Vaccines', 'Cold chain', 'Injectables'],
      [['Tetanus toxoid x10', 21500], ['Insulin 10ml x5', 46000], ['Water for injection x100', 9500]], 'Cold-chain delivery included', '5 boxes', '2027-04-30'),
  ];
})();
