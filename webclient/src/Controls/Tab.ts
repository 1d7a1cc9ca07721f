/// <reference path="Link.ts" />
/// <reference path="Label.ts" />
namespace Marrowlume {
    export class Tab extends Link {
        private readonly label = new Label("span");

        constructor(text: string) {
            super();
            this.label.setText(text);
            this.appendChild(this.label);
            this.setMargin("0 20px 0 20px");
            this.setPadding("5px");
            this.setBorderStyle("solid");
            this.setBorderWidth("1px");
            this.setBorderRadius("5px");
            // Wrapped tabs keep their borders apart.
            this.show("inline-block");
        }

        activate(): void {
            this.label.setColor("#ffffff");
            this.setBorderColor("#ffffff");
            this.setAttribute("aria-current", "page");
        }

        deactivate(): void {
            this.label.setColor("#808080");
            this.setBorderColor("#808080");
            this.element.removeAttribute("aria-current");
        }
    }
}
